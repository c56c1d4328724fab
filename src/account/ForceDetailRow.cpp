#include "account/ForceDetailRow.h"

#include "account/UsageInk.h"
#include "ui/AppFont.h"
#include "ui/Formatting.h"
#include "ui/ThemeManager.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

constexpr qreal kRowPaddingX = 12;
constexpr qreal kRowPaddingY = 7;
constexpr qreal kRowSpacing = 10;
constexpr qreal kTimeWidth = 84;
constexpr qreal kChipPaddingX = 5;
constexpr qreal kChipPaddingY = 1;

const QFont& detailTimeFont() {
  static const QFont font = appFont(11);
  return font;
}
const QFont& detailTitleFont() {
  static const QFont font = appFont(12);
  return font;
}
const QFont& detailChipFont() {
  static const QFont font = appFont(10);
  return font;
}
const QFont& detailAmountFont() {
  static const QFont font = appFont(12, QFont::Medium);
  return font;
}

}  // namespace

ForceDetailRow::ForceDetailRow(ThemeManager& theme, const ApiCallRecord& record, bool showsDivider,
                               QWidget* parent)
    : QWidget(parent), theme_(theme), record_(record), showsDivider_(showsDivider) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(sizeHint().height());
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

QString ForceDetailRow::chipText() const {
  const bool adds = !record_.typeLabel.isEmpty() && record_.typeLabel != record_.displayTitle();
  return adds ? record_.typeLabel : QString();
}

QString ForceDetailRow::amountText() const {
  return Formatting::integer(record_.force) + QStringLiteral(" 原力");
}

QColor ForceDetailRow::amountColor() const {
  const Theme& colors = theme_.currentTheme();
  return record_.force < 1 ? colors.secondaryLabel : colors.label;
}

QSize ForceDetailRow::sizeHint() const {
  const qreal line =
      std::max({QFontMetricsF(detailTimeFont()).height(), QFontMetricsF(detailTitleFont()).height(),
                QFontMetricsF(detailAmountFont()).height()});
  const int divider = showsDivider_ ? 1 : 0;
  return QSize(360, int(std::ceil(line + 2 * kRowPaddingY)) + divider);
}

void ForceDetailRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& colors = theme_.currentTheme();
  const qreal rowHeight = height() - (showsDivider_ ? 1 : 0);
  const QRectF line(kRowPaddingX, 0, width() - 2 * kRowPaddingX, rowHeight);
  const QColor secondary = colors.secondaryLabel;

  // The amount is laid out first: it keeps its width, the title gives way.
  const QString amount = amountText();
  const qreal amountWidth = QFontMetricsF(detailAmountFont()).horizontalAdvance(amount);
  painter.setFont(detailAmountFont());
  painter.setPen(amountColor());
  painter.drawText(QRectF(line.right() - amountWidth, 0, amountWidth + 1, rowHeight),
                   Qt::AlignRight | Qt::AlignVCenter, amount);
  const qreal limit = line.right() - amountWidth - 8;

  qreal x = line.left();
  painter.setFont(detailTimeFont());
  painter.setPen(secondary);
  painter.drawText(QRectF(x, 0, kTimeWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(detailTimeFont())
                       .elidedText(record_.displayTime(), Qt::ElideRight, kTimeWidth));
  x += kTimeWidth + kRowSpacing;

  const QString chip = chipText();
  const QFontMetricsF chipMetrics(detailChipFont());
  const qreal chipWidth =
      chip.isEmpty() ? 0 : chipMetrics.horizontalAdvance(chip) + 2 * kChipPaddingX + kRowSpacing;
  const QFontMetricsF titleMetrics(detailTitleFont());
  const QString title = titleMetrics.elidedText(record_.displayTitle(), Qt::ElideRight,
                                                std::max(0.0, limit - x - chipWidth));
  painter.setFont(detailTitleFont());
  painter.setPen(colors.label);
  painter.drawText(QRectF(x, 0, limit - x, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, title);
  x += titleMetrics.horizontalAdvance(title) + kRowSpacing;

  if (!chip.isEmpty() && x + chipWidth - kRowSpacing <= limit) {
    const qreal chipHeight = chipMetrics.height() + 2 * kChipPaddingY;
    const QRectF capsule(x, (rowHeight - chipHeight) / 2, chipWidth - kRowSpacing, chipHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(UsageInks::faded(UsageInks::role(&Theme::secondaryLabel), 0.12)(theme_));
    painter.drawRoundedRect(capsule, chipHeight / 2, chipHeight / 2);
    painter.setFont(detailChipFont());
    painter.setPen(secondary);
    painter.drawText(capsule, Qt::AlignCenter, chip);
  }

  if (showsDivider_) {
    painter.setPen(QPen(colors.border, 1));
    painter.drawLine(QPointF(kRowPaddingX, height() - 0.5), QPointF(width(), height() - 0.5));
  }
}
