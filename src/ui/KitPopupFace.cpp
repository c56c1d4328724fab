#include "ui/KitPopupFace.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace KitPopupFace {

void paint(QPainter& painter, const QRect& rect, const Theme& theme, qreal radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  painter.fillRect(rect, theme.surfaceBackground);
  painter.strokePath(path, QPen(theme.border, 1));
  painter.restore();
}

QRegion mask(const QRect& rect, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(QRectF(rect), radius, radius);
  return QRegion(path.toFillPolygon().toPolygon());
}

}  // namespace KitPopupFace
