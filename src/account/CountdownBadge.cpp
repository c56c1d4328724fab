#include "account/CountdownBadge.h"

#include "core/Guarded.h"
#include "platform/Clock.h"
#include "ui/AppFont.h"
#include "ui/LoginColors.h"
#include "ui/RoundedFill.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

namespace {
constexpr int kBadgeOrangeFrom = 30;

QFont badgeFont() {
  return appFont(11, QFont::Medium);
}
}  // namespace

CountdownBadge::CountdownBadge(const QDateTime& expiresAt, std::function<void()> onExpired,
                               const Clock& clock, DelayScheduler scheduler, QWidget* parent)
    : QWidget(parent),
      expiresAt_(expiresAt),
      onExpired_(std::move(onExpired)),
      clock_(clock),
      scheduler_(std::move(scheduler)) {
  if (!scheduler_) {
    scheduler_ = [](std::chrono::milliseconds delay, std::function<void()> step) {
      QTimer::singleShot(delay, std::move(step));
    };
  }
}

QString CountdownBadge::text() const {
  if (remaining_ < 1) return QStringLiteral("已过期");
  return QString::number(remaining_) + QLatin1Char('s');
}

QColor CountdownBadge::textColor() const {
  const LoginColors& colors = LoginColors::light();
  return remaining_ <= kBadgeOrangeFrom ? colors.countdownWarning : colors.onVeil;
}

void CountdownBadge::tick() {
  if (stopped_) return;
  // Whole seconds, rounded toward zero.
  const qint64 left = (expiresAt_.toMSecsSinceEpoch() - clock_.nowMSecsSinceEpoch()) / 1000;
  remaining_ = int(std::max<qint64>(0, left));
  updateGeometry();
  update();
  if (remaining_ < 1) {
    stopped_ = true;
    if (onExpired_) onExpired_();
    return;
  }
  scheduler_(std::chrono::seconds(1), guarded(this, [this] { tick(); }));
}

QSize CountdownBadge::sizeHint() const {
  const QFontMetrics metrics(badgeFont());
  return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 6};
}

void CountdownBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  fillRoundedRect(painter, QRectF(rect()), height() / 2.0, LoginColors::light().veil);
  painter.setFont(badgeFont());
  painter.setPen(textColor());
  painter.drawText(rect(), Qt::AlignCenter, text());
}

void CountdownBadge::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  started_ = true;
  tick();
}
