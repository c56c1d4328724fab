#include "ui/CursorOverlayView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

CursorOverlayView::CursorOverlayView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  if (parent) startWatching();
}

CursorOverlayView::~CursorOverlayView() {
  stopWatching();
}

void CursorOverlayView::setBrushSize(double size) {
  brushSize_ = size;
  update();
}

void CursorOverlayView::setIsEraser(bool isEraser) {
  isEraser_ = isEraser;
  update();
}

void CursorOverlayView::setImageRect(const QRectF& rect) {
  imageRect_ = rect;
  update();
}

std::optional<QRectF> CursorOverlayView::circleRect() const {
  if (!imageRect_.contains(mousePoint_)) return std::nullopt;
  const double half = brushSize_ / 2;
  return QRectF(mousePoint_.x() - half, mousePoint_.y() - half, brushSize_, brushSize_);
}

QColor CursorOverlayView::strokeColor() const {
  return isEraser_ ? QColor::fromRgbF(1, 0, 0, 0.8) : QColor::fromRgbF(1, 1, 1, 0.9);
}

QColor CursorOverlayView::fillColor() {
  return QColor::fromRgbF(0, 0, 0, 0.3);
}

bool CursorOverlayView::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) {
    // Taken out of its parent, the overlay stops watching; placed again, it starts afresh.
    if (parentWidget())
      startWatching();
    else
      stopWatching();
  }
  return QWidget::event(event);
}

bool CursorOverlayView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::MouseMove) return false;
  // Each pointer event reaches the application twice, first for the window and then for the
  // widget under the pointer; the window's copy is the one that always arrives.
  auto* window = qobject_cast<QWindow*>(watched);
  if (!window || !isVisible() || window != this->window()->windowHandle()) return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  mousePoint_ = mapFromGlobal(mouse->globalPosition());
  update();
  return false;
}

void CursorOverlayView::paintEvent(QPaintEvent*) {
  const std::optional<QRectF> circle = circleRect();
  if (!circle) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(strokeColor(), 1.5));
  painter.setBrush(fillColor());
  painter.drawEllipse(*circle);
}

void CursorOverlayView::startWatching() {
  if (watching_) return;
  watching_ = true;
  qApp->installEventFilter(this);
}

void CursorOverlayView::stopWatching() {
  if (!watching_) return;
  watching_ = false;
  qApp->removeEventFilter(this);
}
