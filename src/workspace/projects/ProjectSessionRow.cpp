#include "workspace/projects/ProjectSessionRow.h"

#include "core/AppLogger.h"
#include "core/LoggedText.h"
#include "ui/AppFont.h"
#include "ui/Formatting.h"
#include "ui/HoverFade.h"
#include "ui/Icons.h"
#include "ui/InlineRenameKeys.h"
#include "ui/KitMenu.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include "core/TrimSpacesAndTabs.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

namespace {

constexpr int kRowHeight = 48;
constexpr int kRowPadX = 12;
// The hover highlight eases in and out over this long.
constexpr int kHoverFadeMSecs = 150;
const QString kRunningText = QStringLiteral("运行中");

QFont timeFont() {
  QFont font = appFont(11);
  font.setStyleHint(QFont::Monospace);
  return font;
}

QFont titleFont(bool selected) {
  return appFont(14, selected ? QFont::DemiBold : QFont::Medium);
}

QIcon menuIcon(const QString& symbol, const QString& fallback, const QColor& ink) {
  const QString name = Icons::fileName(symbol).isEmpty() ? fallback : symbol;
  return Icons::icon(name, ink, 14);
}

}  // namespace

ProjectSessionRow::ProjectSessionRow(Services services, Conversation conversation, QColor amber,
                                     QColor brand, Actions actions, QWidget* parent)
    : QWidget(parent),
      theme_(services.theme),
      clock_(services.clock),
      conversation_(std::move(conversation)),
      amber_(amber),
      brand_(brand),
      actions_(std::move(actions)),
      hover_(HoverFade::following(this, kHoverFadeMSecs)),
      field_(new QLineEdit(this)),
      pulse_(new QVariantAnimation(this)),
      timeTick_(new QTimer(this)) {
  setAttribute(Qt::WA_Hover);
  timeTick_->setSingleShot(true);
  connect(timeTick_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  field_->setPlaceholderText(QStringLiteral("会话名称"));
  field_->setFont(appFont(14, QFont::Medium));
  field_->setFrame(false);
  field_->hide();
  field_->installEventFilter(this);
  connect(field_, &QLineEdit::returnPressed, this, &ProjectSessionRow::commitRename);
  pulse_->setStartValue(0.0);
  pulse_->setEndValue(1.0);
  pulse_->setDuration(900);
  pulse_->setEasingCurve(QEasingCurve::InOutSine);
  pulse_->setLoopCount(-1);
  connect(pulse_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(pulse_, &QVariantAnimation::currentLoopChanged, this, [this](int loop) {
    pulse_->setDirection(loop % 2 ? QAbstractAnimation::Backward : QAbstractAnimation::Forward);
  });
}

void ProjectSessionRow::setConversation(const Conversation& conversation) {
  conversation_ = conversation;
  refreshToolTip();
  update();
}

void ProjectSessionRow::setRunning(bool running) {
  if (running_ == running) return;
  running_ = running;
  if (running)
    pulse_->start();
  else
    pulse_->stop();
  refreshToolTip();
  update();
}

void ProjectSessionRow::setSelected(bool selected) {
  selected_ = selected;
  refreshToolTip();
  update();
}

void ProjectSessionRow::setShowDivider(bool show) {
  showDivider_ = show;
  update();
}

QString ProjectSessionRow::displayTitle(const Conversation& conversation) {
  const QString title = conversation.title.trimmed();
  if (!title.isEmpty()) return title;
  const QString last = conversation.lastMessage.trimmed();
  if (!last.isEmpty()) return last.left(20);
  return QStringLiteral("新会话");
}

QString ProjectSessionRow::relativeTime(const QDateTime& updatedAt, const QDateTime& now) {
  const qint64 minutes = updatedAt.secsTo(now) / 60;
  if (minutes <= 0) return QStringLiteral("刚刚");
  if (minutes < 60) return QString::number(minutes) + QStringLiteral("分钟前");
  const QDate day = updatedAt.toLocalTime().date();
  const QDate today = now.toLocalTime().date();
  if (day == today) return updatedAt.toLocalTime().toString(QStringLiteral("HH:mm"));
  if (day == today.addDays(-1)) return QStringLiteral("昨天");
  const qint64 days = day.daysTo(today);
  if (days < 7) return Formatting::dateTime(updatedAt, QStringLiteral("EEE"));
  return updatedAt.toLocalTime().toString(QStringLiteral("M/d"));
}

KitMenu* ProjectSessionRow::makeMenu() {
  const QColor ink = theme_.currentTheme().label;
  auto* menu = new KitMenu(this);
  if (actions_.onRename)
    menu->addAction(menuIcon(QStringLiteral("pencil"), QStringLiteral("square.and.pencil"), ink),
                    QStringLiteral("重命名"), this, &ProjectSessionRow::beginRename);
  if (actions_.onDetach) {
    if (actions_.onRename) menu->addSeparator();
    menu->addAction(menuIcon(QStringLiteral("folder.badge.minus"), QStringLiteral("folder"), ink),
                    QStringLiteral("移出项目（保留会话）"), this, [this] { actions_.onDetach(); });
  }
  if (actions_.onDelete) {
    menu->addSeparator();
    menu->addAction(menuIcon(QStringLiteral("trash"), QStringLiteral("trash"), ink),
                    QStringLiteral("删除会话"), this, [this] { actions_.onDelete(); });
  }
  return menu;
}

void ProjectSessionRow::beginRename() {
  if (!actions_.onRename || isEditing_) return;
  const QString title = displayTitle(conversation_);
  field_->setText(title);
  isEditing_ = true;
  AppLogger::shared().log(QStringLiteral("ProjectSessionRow"),
                          QStringLiteral("进入重命名 session=") + conversation_.id.left(8) +
                              QStringLiteral(" 原名 ") + LoggedText::typed(title));
  field_->show();
  resizeEvent(nullptr);
  update();
  QTimer::singleShot(50, field_, [this] {
    field_->setFocus();
    field_->selectAll();
  });
}

void ProjectSessionRow::commitRename() {
  if (!isEditing_) return;
  // Spaces and tabs only: the title's own line breaks are the user's.
  const QString title = trimmedSpacesAndTabs(field_->text());
  isEditing_ = false;
  field_->hide();
  update();
  if (title.isEmpty() || title == displayTitle(conversation_)) return;
  AppLogger::shared().log(QStringLiteral("ProjectSessionRow"),
                          QStringLiteral("提交重命名 session=") + conversation_.id.left(8) +
                              QStringLiteral(" → ") + LoggedText::typed(title));
  actions_.onRename(title);
}

void ProjectSessionRow::cancelRename() {
  isEditing_ = false;
  field_->hide();
  update();
}

bool ProjectSessionRow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && takeInlineRenameKey(
                               *event, [this] { cancelRename(); }, [this] { commitRename(); }))
    return true;
  return QWidget::eventFilter(watched, event);
}

QSize ProjectSessionRow::sizeHint() const {
  return {320, kRowHeight};
}

void ProjectSessionRow::resizeEvent(QResizeEvent*) {
  field_->setGeometry(kRowPadX, (kRowHeight - 28) / 2, width() - 2 * kRowPadX, 28);
  refreshToolTip();
}

qreal ProjectSessionRow::titleRight(const QString& timeText) const {
  const qreal right = width() - kRowPadX;
  if (running_)
    return right - QFontMetricsF(appFont(11, QFont::DemiBold)).horizontalAdvance(kRunningText) - 6 -
           3 - 3 - 8;
  return right - QFontMetricsF(timeFont()).horizontalAdvance(timeText) - 8;
}

QString ProjectSessionRow::shownTitle() const {
  const QString time =
      running_ ? QString()
               : relativeTime(conversation_.updatedAt,
                              QDateTime::fromMSecsSinceEpoch(clock_.nowMSecsSinceEpoch()));
  const qreal room = std::max<qreal>(0, titleRight(time) - kRowPadX);
  return QFontMetricsF(titleFont(selected_))
      .elidedText(displayTitle(conversation_), Qt::ElideRight, room);
}

void ProjectSessionRow::refreshToolTip() {
  const QString title = displayTitle(conversation_);
  setToolTip(shownTitle() == title ? QString() : title);
}

void ProjectSessionRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& colours = theme_.currentTheme();
  if (hover_->progress() > 0) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0, 1, 0, -1), 12, 12);
    painter.fillPath(path, withAlphaScaled(brand_, 0.06 * hover_->progress()));
  }
  if (showDivider_) {
    painter.setPen(QPen(withAlphaScaled(colours.secondaryLabel, 0.5 * 0.5), 1));
    painter.drawLine(QPointF(kRowPadX, height() - 0.5), QPointF(width(), height() - 0.5));
  }
  if (isEditing_) return;
  qreal right = width() - kRowPadX;
  if (running_) {
    const QFont badgeFont = appFont(11, QFont::DemiBold);
    const QString text = kRunningText;
    const qreal textWidth = QFontMetricsF(badgeFont).horizontalAdvance(text);
    painter.setFont(badgeFont);
    painter.setPen(amber_);
    painter.drawText(QRectF(right - textWidth, 0, textWidth, height()), Qt::AlignVCenter, text);
    const qreal phase = pulse_->currentValue().toReal();
    const QPointF centre(right - textWidth - 6 - 3, height() / 2.0);
    painter.setOpacity(1.0 - 0.4 * phase);
    painter.setPen(Qt::NoPen);
    painter.setBrush(amber_);
    painter.drawEllipse(centre, 3, 3);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlphaScaled(amber_, 0.35), 2 + 2 * phase));
    painter.drawEllipse(centre, 3, 3);
    painter.setOpacity(1);
    timeShown_.clear();
    timeTick_->stop();
  } else {
    const QFont font = timeFont();
    const qint64 now = clock_.nowMSecsSinceEpoch();
    timeShown_ = relativeTime(conversation_.updatedAt, QDateTime::fromMSecsSinceEpoch(now));
    const QString& text = timeShown_;
    // The text changes at a whole minute after the conversation's time at the finest: the row
    // draws again then, rather than keeping its time until something else repaints it.
    const qint64 sinceMSecs =
        conversation_.updatedAt.isValid() ? now - conversation_.updatedAt.toMSecsSinceEpoch() : -1;
    if (sinceMSecs >= 0) timeTick_->start(int(60'000 - sinceMSecs % 60'000) + 20);
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
    painter.setFont(font);
    painter.setPen(withAlphaScaled(colours.secondaryLabel, 0.8));
    painter.drawText(QRectF(right - textWidth, 0, textWidth, height()), Qt::AlignVCenter, text);
  }
  // The time or the badge keep their room; the title takes what is left.
  const qreal width = std::max<qreal>(0, titleRight(timeShown_) - kRowPadX);
  const QFont font = titleFont(selected_);
  painter.setFont(font);
  painter.setPen(selected_ ? brand_ : colours.label);
  painter.drawText(
      QRectF(kRowPadX, 0, width, height()), Qt::AlignVCenter,
      QFontMetricsF(font).elidedText(displayTitle(conversation_), Qt::ElideRight, width));
}

bool ProjectSessionRow::isHovering() const {
  return hover_->isHovering();
}

qreal ProjectSessionRow::hoverProgress() const {
  return hover_->progress();
}

void ProjectSessionRow::mouseReleaseEvent(QMouseEvent* event) {
  if (isEditing_ || event->button() != Qt::LeftButton) return;
  if (actions_.onSelect) actions_.onSelect();
}

void ProjectSessionRow::contextMenuEvent(QContextMenuEvent*) {
  KitMenu* menu = makeMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popupAt(this);
}
