#include "ui/RoundedFill.h"

#include <QPainter>

void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QBrush& brush) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(brush);
  painter.drawRoundedRect(rect, radius, radius);
}
