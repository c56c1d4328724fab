#include "ui/KitPaintedButton.h"

#include "ui/HoverFade.h"

#include <QPainter>

KitPaintedButton::KitPaintedButton(QSize size, Painter paint, QWidget* parent)
    : QAbstractButton(parent),
      size_(size),
      paint_(std::move(paint)),
      hover_(HoverFade::following(this, 100)) {
  setCursor(Qt::PointingHandCursor);
  connect(hover_, &HoverFade::hoveringChanged, this, &KitPaintedButton::hoverChanged);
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
