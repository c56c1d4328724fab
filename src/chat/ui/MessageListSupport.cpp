#include "chat/ui/MessageListSupport.h"

#include "chat/engine/ChatMessage.h"
#include "core/TrimSpacesAndTabs.h"
#include "ui/ThemeManager.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>

QString MessageListSupport::railPreview(const ChatMessage& message) {
  QString preview;
  for (const QString& line : message.text.split(u'\n', Qt::SkipEmptyParts)) {
    const QString trimmed = trimmedSpacesAndTabs(line);
    if (!trimmed.isEmpty()) {
      preview = trimmed;
      break;
    }
  }
  if (preview.isEmpty())
    return message.images.isEmpty() ? QStringLiteral("（空消息）") : QStringLiteral("（图片）");
  if (preview.size() > railPreviewLimit) return preview.left(railPreviewLimit) + u'…';
  return preview;
}

void MessageListSupport::scrollToNewestAsync(QScrollArea* list) {
  QTimer::singleShot(0, list, [list] {
    QScrollBar* bar = list->verticalScrollBar();
    const QWidget* anchor =
        list->widget() ? list->widget()->findChild<QWidget*>(QLatin1String(newestAnchorName))
                       : nullptr;
    if (!anchor) {
      bar->setValue(bar->maximum());
      return;
    }
    const int anchorBottom = anchor->mapTo(list->widget(), QPoint(0, anchor->height())).y();
    bar->setValue(
        std::clamp(anchorBottom - list->viewport()->height(), bar->minimum(), bar->maximum()));
  });
}

MessageListSupport::InitialState MessageListSupport::initialState(
    const QString& listSignature, const std::optional<QString>& activeAgentId) {
  InitialState state;
  state.listSignature = listSignature;
  state.activeAgentId = activeAgentId;
  return state;
}

// ---- Bounces ------------------------------------------------------------------------------

ScrollBounceDetect::Result ScrollBounceDetect::bounces(const QList<Point>& samples,
                                                       double threshold) {
  Result result;
  std::map<int, int> counts;
  std::optional<double> remembered;
  for (qsizetype i = 0; i < samples.size(); ++i) {
    // A sample taken while not following breaks the run: the next pair starts afresh.
    if (!samples[i].stick) {
      remembered.reset();
      continue;
    }
    if (i == 0 || !samples[i - 1].stick) continue;
    const double movement = samples[i].y - samples[i - 1].y;
    if (std::abs(movement) < 0.5) continue;
    if (remembered && (movement > 0) != (*remembered > 0)) {
      const int magnitude =
          static_cast<int>(std::round(std::min(std::abs(movement), std::abs(*remembered))));
      ++result.bounces;
      ++counts[magnitude];
      if (magnitude < threshold) ++result.small;
    }
    remembered = movement;
  }
  for (const auto& [magnitude, count] : counts) result.frequent.append({magnitude, count});
  std::sort(result.frequent.begin(), result.frequent.end(),
            [](const Magnitude& a, const Magnitude& b) {
              if (a.count != b.count) return a.count > b.count;
              return a.magnitude > b.magnitude;
            });
  if (result.frequent.size() > 3) result.frequent.resize(3);
  return result;
}

// ---- Wheel monitor ------------------------------------------------------------------------

ScrollWheelMonitor::ScrollWheelMonitor(QAbstractScrollArea* list, QObject* coordinator,
                                       std::function<void()> stamp, std::function<void()> evaluate,
                                       QObject* parent)
    : QObject(parent),
      list_(list),
      coordinator_(coordinator),
      stamp_(std::move(stamp)),
      evaluate_(std::move(evaluate)) {
  qApp->installEventFilter(this);
}

ScrollWheelMonitor::~ScrollWheelMonitor() {
  if (qApp) qApp->removeEventFilter(this);
}

bool ScrollWheelMonitor::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel) return false;
  if (!coordinator_ || !list_) return false;
  auto* target = qobject_cast<QWidget*>(watched);
  if (!target || target->window() != list_->window()) return false;
  const auto* wheel = static_cast<QWheelEvent*>(event);
  const QPoint local = list_->mapFromGlobal(wheel->globalPosition()).toPoint();
  if (!list_->rect().contains(local)) return false;
  if (stamp_) stamp_();
  // A wheel event travels up the parents it is ignored by; one evaluation per turn is enough.
  if (!evaluationQueued_) {
    evaluationQueued_ = true;
    QPointer<QObject> coordinator = coordinator_;
    QPointer<ScrollWheelMonitor> self(this);
    QTimer::singleShot(0, this, [self, coordinator] {
      self->evaluationQueued_ = false;
      if (coordinator && self->evaluate_) self->evaluate_();
    });
  }
  return false;
}

// ---- Rail card ----------------------------------------------------------------------------

RailCardHost::RailCardHost(ThemeManager& theme, QWidget* parent)
    : QFrame(parent), theme_(theme), label_(new QLabel(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedWidth(cardWidth);
  styleLabel(*label_);
  label_->setFixedWidth(textWidth);
  label_->move(10, 0);
}

const QFont& RailCardHost::font() {
  static const QFont font = [] {
    QFont system = QApplication::font();
    system.setPixelSize(11);
    return system;
  }();
  return font;
}

void RailCardHost::styleLabel(QLabel& label) {
  label.setFont(font());
  label.setWordWrap(true);
  label.setTextFormat(Qt::PlainText);
  label.setForegroundRole(QPalette::WindowText);
  label.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label.setMaximumHeight(QFontMetrics(font()).lineSpacing() * maxLines);
}

int RailCardHost::heightFor(const QString& text) {
  const QFontMetrics metrics(font());
  const QRect bounds =
      metrics.boundingRect(QRect(0, 0, textWidth, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft, text);
  const int capped = std::min(bounds.height(), metrics.lineSpacing() * maxLines);
  return capped + 16;
}

void RailCardHost::setCard(const QString& text, int height) {
  label_->setText(text);
  setFixedHeight(height);
  const int labelHeight = std::min(label_->heightForWidth(textWidth), label_->maximumHeight());
  label_->setFixedHeight(std::max(labelHeight, 0));
  label_->move(10, (height - label_->height()) / 2);
}

QString RailCardHost::text() const {
  return label_->text();
}

void RailCardHost::paintEvent(QPaintEvent*) {
  const ThemeManager& theme = theme_;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  QColor fill = theme.currentTheme().surfaceBackground;
  fill.setAlphaF(0.94);
  painter.fillPath(shape, fill);
  painter.setPen(QPen(theme.currentTheme().border, 1));
  painter.drawPath(shape);
}
