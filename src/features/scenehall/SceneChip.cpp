#include "features/scenehall/SceneChip.h"

#include "ui/AppFont.h"
#include "ui/RoundedFrame.h"
#include "ui/SceneHallColors.h"
#include "ui/WithOpacity.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

constexpr qreal kPadX = 11;
constexpr qreal kPadY = 6;
constexpr qreal kSpacing = 5;
constexpr qreal kDot = 7;

QFont labelFont(bool selected) {
  return appFont(12.5, selected ? QFont::DemiBold : QFont::Normal);
}

}  // namespace

SceneChip::SceneChip(const QString& label, qint64 count, std::optional<QColor> dot, bool selected,
                     QWidget* parent)
    : QAbstractButton(parent), count_(count), dot_(dot), selected_(selected) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(label + u' ' + QString::number(count));
  setFocusPolicy(Qt::TabFocus);
}

QSize SceneChip::sizeHint() const {
  const QFontMetricsF label(labelFont(selected_));
  const QFontMetricsF count(appFont(11));
  qreal width = kPadX * 2 + label.horizontalAdvance(text()) + kSpacing +
                count.horizontalAdvance(QString::number(count_));
  if (dot_) width += kDot + kSpacing;
  return {int(std::ceil(width)), int(std::ceil(label.height() + kPadY * 2))};
}

void SceneChip::paintEvent(QPaintEvent*) {
  const SceneHallColors colours = SceneHallColors::current();
  QPainter painter(this);
  paintRoundedFrame(
      painter, rect(), 8,
      selected_ ? withOpacity(colours.accent, 0.15) : withOpacity(colours.secondaryLabel, 0.08),
      selected_ ? withOpacity(colours.accent, 0.5) : QColor());
  const QColor foreground = selected_ ? colours.accent : withOpacity(colours.label, 0.8);
  qreal x = kPadX;
  if (dot_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(*dot_);
    painter.drawEllipse(QRectF(x, height() / 2.0 - kDot / 2, kDot, kDot));
    x += kDot + kSpacing;
  }
  const QFont label = labelFont(selected_);
  painter.setFont(label);
  painter.setPen(foreground);
  const qreal labelWidth = QFontMetricsF(label).horizontalAdvance(text());
  painter.drawText(QRectF(x, 0, labelWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
  x += labelWidth + kSpacing;
  painter.setFont(appFont(11));
  painter.setPen(withAlphaScaled(foreground, 0.6));
  painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(count_));
}
