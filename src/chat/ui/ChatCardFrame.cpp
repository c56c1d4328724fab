#include "chat/ui/ChatCardFrame.h"

#include <QPainter>
#include <QVBoxLayout>

ChatCardFrame::ChatCardFrame(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(12, 8, 12, 8);
  column_->setSpacing(8);
}

void ChatCardFrame::setFace(const QColor& fill, const QColor& stroke) {
  fill_ = fill;
  stroke_ = stroke;
  update();
}

void ChatCardFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(stroke_.isValid() && stroke_.alpha() > 0 ? QPen(stroke_, 1) : QPen(Qt::NoPen));
  painter.setBrush(fill_);
  painter.drawRoundedRect(face, 12, 12);
}
