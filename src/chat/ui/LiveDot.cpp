#include "chat/ui/LiveDot.h"

#include <QPainter>

LiveDot::LiveDot(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {
  setFixedSize(14, 14);
}

void LiveDot::setColor(const QColor& color) {
  color_ = color;
  update();
}

void LiveDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = color_;
  fill.setAlphaF(0.6 * fill.alphaF());
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawEllipse(QRectF(4, 4, 6, 6));
}
