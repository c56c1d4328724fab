#include "ui/KitPaintedButton.h"

#include "ui/HoverFade.h"

#include <QPainter>

KitPaintedButton::KitPaintedButton(QSize size, Painter paint, QWidget* parent)
    : QAbstractButton(parent),
      size_(size),
      paint_(std::move(paint)),
      hover_(new HoverFade(this, 100)) {
  setCursor(Qt::PointingHandCursor);
}

void KitPaintedButton::setPainter(Painter paint) {
  paint_ = std::move(paint);
  update();
}

void KitPaintedButton::setPreferredSize(QSize size) {
  size_ = size;
  updateGeometry();
}

bool KitPaintedButton::isHovering() const {
  return hover_->isHovering();
}

qreal KitPaintedButton::hoverProgress() const {
  return hover_->progress();
}

void KitPaintedButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (paint_) paint_(painter, *this);
}

void KitPaintedButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  hover_->setHovering(true);
  Q_EMIT hoverChanged(true);
}

void KitPaintedButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hover_->setHovering(false);
  Q_EMIT hoverChanged(false);
}
