#include "sidebar/SidebarPaintedButton.h"

#include "ui/HoverFade.h"

#include <QPainter>

SidebarPaintedButton::SidebarPaintedButton(QSize size, Painter paint, QWidget* parent)
    : QAbstractButton(parent),
      size_(size),
      paint_(std::move(paint)),
      hover_(new HoverFade(this, 100)) {
  setCursor(Qt::PointingHandCursor);
}

void SidebarPaintedButton::setPainter(Painter paint) {
  paint_ = std::move(paint);
  update();
}

void SidebarPaintedButton::setPreferredSize(QSize size) {
  size_ = size;
  updateGeometry();
}

bool SidebarPaintedButton::isHovering() const {
  return hover_->isHovering();
}

qreal SidebarPaintedButton::hoverProgress() const {
  return hover_->progress();
}

void SidebarPaintedButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (paint_) paint_(painter, *this);
}

void SidebarPaintedButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  hover_->setHovering(true);
  Q_EMIT hoverChanged(true);
}

void SidebarPaintedButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hover_->setHovering(false);
  Q_EMIT hoverChanged(false);
}
