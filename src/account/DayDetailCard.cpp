#include "account/DayDetailCard.h"

#include "ui/AppFont.h"
#include "ui/Formatting.h"
#include "ui/KitButton.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

constexpr qreal kStripeWidth = 3;
constexpr qreal kCardPaddingX = 12;
constexpr qreal kCardPaddingY = 10;
// The close button stands in the trailing padding, its focus ring reaching into it.
constexpr int kCloseInset = 6;

const QFont& dayDateFont() {
  static const QFont font = appFont(12, QFont::DemiBold);
  return font;
}
const QFont& dayValueFont() {
  static const QFont font = appFont(18, QFont::DemiBold);
  return font;
}

}  // namespace

DayDetailCard::DayDetailCard(ThemeManager& theme, UsageInk color, Formatter formatter,
                             ValueOf valueOf, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      color_(std::move(color)),
      formatter_(std::move(formatter)),
      valueOf_(std::move(valueOf)),
      close_(KitButton::iconButton(QStringLiteral("xmark"), QStringLiteral("关闭"), this)) {
  close_->setButtonSize(KitButton::Size::small);
  // Fixed at its own height; the section lowers the maximum while the card slides in.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMaximumHeight(sizeHint().height());
  connect(close_, &QAbstractButton::clicked, this, [onClose = std::move(onClose)] { onClose(); });
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

void DayDetailCard::setRecord(const UsageDayRecord& record) {
  record_ = record;
  update();
}

QString DayDetailCard::dateText() const {
  return Formatting::dateTime(record_.dayDate(), QStringLiteral("M月d日 EEEE"));
}

QString DayDetailCard::valueText() const {
  return formatter_(valueOf_(record_));
}

QSize DayDetailCard::sizeHint() const {
  const qreal line = QFontMetricsF(dayValueFont()).height();
  return QSize(320,
               std::max(int(std::ceil(line + 2 * kCardPaddingY)), close_->sizeHint().height()));
}

void DayDetailCard::resizeEvent(QResizeEvent*) {
  close_->resize(close_->sizeHint());
  close_->move(width() - kCloseInset - close_->width(), (height() - close_->height()) / 2);
}

void DayDetailCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = color_(theme_);

  const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
  painter.setBrush(withOpacity(color, 0.07));
  painter.setPen(QPen(withOpacity(color, 0.2), 0.5));
  painter.drawRoundedRect(box, 8, 8);

  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawRoundedRect(QRectF(0, 4, kStripeWidth, height() - 8), kStripeWidth / 2,
                          kStripeWidth / 2);

  const QRectF content(kStripeWidth + kCardPaddingX, 0, width() - kStripeWidth - kCardPaddingX,
                       height());
  painter.setFont(dayDateFont());
  painter.setPen(theme_.currentTheme().secondaryLabel);
  painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, dateText());

  const qreal valueRight = width() - kCloseInset - close_->sizeHint().width() - 4;
  painter.setFont(dayValueFont());
  painter.setPen(color);
  painter.drawText(QRectF(content.left(), 0, valueRight - content.left(), height()),
                   Qt::AlignRight | Qt::AlignVCenter, valueText());
}
