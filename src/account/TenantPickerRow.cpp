#include "account/TenantPickerRow.h"

#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/WithOpacity.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kTenantRowPaddingX = 16;
constexpr int kTenantRowPaddingY = 14;
constexpr int kTileSide = 44;
constexpr int kTenantRowSpacing = 14;

}  // namespace

TenantPickerRow::TenantPickerRow(const Tenant& tenant, const Theme& theme, QWidget* parent)
    : QWidget(parent), tenant_(tenant), theme_(theme) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

void TenantPickerRow::setChosen(bool chosen) {
  if (chosen_ == chosen) return;
  chosen_ = chosen;
  update();
}

QSize TenantPickerRow::sizeHint() const {
  return {404, kTileSide + 2 * kTenantRowPaddingY};
}

void TenantPickerRow::paintEvent(QPaintEvent*) {
  const Theme& theme = theme_;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal lineWidth = chosen_ ? 1.6 : 1.0;
  const QRectF frame =
      QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
  QPainterPath shape;
  shape.addRoundedRect(frame, 14, 14);
  if (chosen_)
    painter.fillPath(shape, withOpacity(theme.accent, 0.06));
  else if (hovering_)
    painter.fillPath(shape, withOpacity(theme.textSecondary, 0.06));
  painter.setPen(
      QPen(chosen_ ? withOpacity(theme.accent, 0.7) : withOpacity(theme.textSecondary, 0.18),
           lineWidth));
  painter.drawPath(shape);

  const QRectF tile(kTenantRowPaddingX, (height() - kTileSide) / 2.0, kTileSide, kTileSide);
  QPainterPath tileShape;
  tileShape.addRoundedRect(tile, 10, 10);
  painter.fillPath(tileShape, chosen_ ? withOpacity(theme.accent, 0.15)
                                      : withOpacity(theme.textSecondary, 0.08));
  Icons::paint(painter, QStringLiteral("building.2.fill"),
               QRectF(tile.center() - QPointF(9, 9), QSizeF(18, 18)),
               chosen_ ? theme.accent : theme.textSecondary);

  const QRectF mark(width() - kTenantRowPaddingX - 20, (height() - 20) / 2.0, 20, 20);
  if (chosen_)
    Icons::paint(painter, QStringLiteral("checkmark.circle.fill"), mark, theme.accent);
  else
    Icons::paint(painter, QStringLiteral("circle"), mark, withOpacity(theme.textSecondary, 0.4));

  const qreal textLeft = tile.right() + kTenantRowSpacing;
  const qreal textWidth = mark.left() - kTenantRowSpacing - textLeft;
  const QFont nameFont = appFont(16, QFont::Medium);
  const QFont codeFont = appFont(12);
  const QFontMetrics nameMetrics(nameFont);
  const QFontMetrics codeMetrics(codeFont);
  const qreal block = nameMetrics.height() + 3 + codeMetrics.height();
  const qreal top = (height() - block) / 2;
  painter.setFont(nameFont);
  painter.setPen(theme.text);
  painter.drawText(QRectF(textLeft, top, textWidth, nameMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   nameMetrics.elidedText(tenant_.name, Qt::ElideRight, int(textWidth)));
  painter.setFont(codeFont);
  painter.setPen(theme.textSecondary);
  painter.drawText(
      QRectF(textLeft, top + nameMetrics.height() + 3, textWidth, codeMetrics.height()),
      Qt::AlignLeft | Qt::AlignVCenter,
      codeMetrics.elidedText(QStringLiteral("团队代码 ") + tenant_.code, Qt::ElideRight,
                             int(textWidth)));
}

void TenantPickerRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    Q_EMIT pressed();
}

void TenantPickerRow::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  Q_EMIT hoverChanged(true);
  QWidget::enterEvent(event);
}

void TenantPickerRow::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  Q_EMIT hoverChanged(false);
  QWidget::leaveEvent(event);
}
