#include "chat/ui/ShimmerText.h"

#include "chat/ui/StreamFrameClock.h"
#include "platform/SystemAppearance.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

ShimmerText::ShimmerText(const QString& text, const QFont& font, const QColor& baseColor,
                         const QColor& highlightColor, const SystemAppearance& appearance, Now now,
                         QWidget* parent)
    : QWidget(parent),
      text_(text),
      baseColor_(baseColor),
      highlightColor_(highlightColor),
      appearance_(appearance),
      now_(std::move(now)),
      startedAt_(now_()) {
  setFont(font);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

double ShimmerText::phase(double seconds) {
  const double t = qMax(0.0, seconds) / sweepSeconds;
  return t - std::floor(t);
}

bool ShimmerText::keepsSweep(const QString& previous, const QString& next) {
  return next.startsWith(previous);
}

void ShimmerText::setText(const QString& text) {
  if (text == text_) return;
  if (!keepsSweep(text_, text)) startedAt_ = now_();
  text_ = text;
  updateGeometry();
  update();
}

void ShimmerText::setColors(const QColor& baseColor, const QColor& highlightColor) {
  baseColor_ = baseColor;
  highlightColor_ = highlightColor;
  update();
}

bool ShimmerText::isSweeping() const {
  return sweeping_;
}

QSize ShimmerText::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text_) + 1, metrics.height()};
}

QSize ShimmerText::minimumSizeHint() const {
  return {0, QFontMetrics(font()).height()};
}

void ShimmerText::updateTimer() {
  const bool sweep = isVisible() && !appearance_.reduceMotion() && window()->isActiveWindow();
  if (sweep == sweeping_) return;
  sweeping_ = sweep;
  StreamFrameClock& clock = StreamFrameClock::common();
  if (sweep) {
    connect(&clock, &StreamFrameClock::tick, this, [this](quint64 count) {
      if (count % ticksPerFrame == 0) update();
    });
    clock.join(this);
  } else {
    disconnect(&clock, &StreamFrameClock::tick, this, nullptr);
    clock.leave(this);
  }
}

void ShimmerText::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateTimer();
}

void ShimmerText::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  updateTimer();
}

bool ShimmerText::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
    updateTimer();
  return QWidget::event(event);
}

void ShimmerText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics metrics(font());
  const QString shown = metrics.elidedText(text_, Qt::ElideRight, width());
  const qreal baseline = (height() - metrics.height()) / 2.0 + metrics.ascent();
  if (appearance_.reduceMotion()) {
    painter.setPen(baseColor_);
    painter.drawText(QPointF(0, baseline), shown);
    return;
  }
  QColor dimmed = baseColor_;
  dimmed.setAlphaF(0.55 * dimmed.alphaF());
  painter.setPen(dimmed);
  painter.drawText(QPointF(0, baseline), shown);

  const qreal w = qMax<qreal>(1, width());
  const qreal band = qMax<qreal>(18, 0.1 * w);
  const double seconds = startedAt_.msecsTo(now_()) / 1000.0;
  const qreal x = (w + 2 * band) * phase(seconds) - 2 * band;
  QLinearGradient gradient(x, 0, x + 2 * band, 0);
  const auto at = [this](qreal alpha) {
    QColor c = highlightColor_;
    c.setAlphaF(alpha * c.alphaF());
    return c;
  };
  gradient.setColorAt(0, at(0));
  gradient.setColorAt(0.25, at(0.5));
  gradient.setColorAt(0.5, at(1));
  gradient.setColorAt(0.75, at(0.5));
  gradient.setColorAt(1, at(0));
  QPainterPath letters;
  letters.addText(QPointF(0, baseline), font(), shown);
  painter.fillPath(letters, gradient);
}
