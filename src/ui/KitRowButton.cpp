#include "ui/KitRowButton.h"

#include <QHBoxLayout>
#include <QPainter>

KitRowButton::KitRowButton(QWidget* parent) : QAbstractButton(parent), row_(new QHBoxLayout(this)) {
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(4);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KitRowButton::setFace(const QColor& fill, const QColor& stroke, qreal radius) {
  fill_ = fill;
  stroke_ = stroke;
  radius_ = radius;
  update();
}

QSize KitRowButton::sizeHint() const {
  return row_->sizeHint();
}

void KitRowButton::paintEvent(QPaintEvent*) {
  if (!fill_.isValid() && !stroke_.isValid()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.45);
  painter.setPen(stroke_.isValid() ? QPen(stroke_, 1) : QPen(Qt::NoPen));
  painter.setBrush(fill_.isValid() ? QBrush(fill_) : QBrush(Qt::NoBrush));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}
