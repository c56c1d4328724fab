#include "ui/RoundedFrame.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>

void paintRoundedFrame(QPainter& painter, const QRectF& bounds, double radius, const QColor& fill,
                       const QColor& rim) {
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  painter.fillPath(path, fill);
  if (!rim.isValid() || rim.alpha() == 0) return;
  painter.setPen(QPen(rim, 1));
  painter.drawPath(path);
}
