#include "features/dataanalysis/DAResizeHandleView.h"

#include "features/dataanalysis/DAViewKit.h"
#include "ui/HoverFade.h"
#include "ui/WithOpacity.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

DAResizeHandleView::DAResizeHandleView(QWidget* parent)
    : QWidget(parent), hover_(HoverFade::following(this, 0)) {
  setFixedWidth(kWidth);
  setCursor(Qt::SizeHorCursor);
  setAttribute(Qt::WA_Hover);
  setAccessibleName(QStringLiteral("调整看板宽度"));
}

bool DAResizeHandleView::isHovering() const {
  return hover_->isHovering();
}

void DAResizeHandleView::mousePressEvent(QMouseEvent* event) {
  dragging_ = true;
  startWidth_ = currentWidth;
  // In window coordinates: the handle itself moves while it is dragged.
  startX_ = event->scenePosition().x();
  update();
}

void DAResizeHandleView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !onChange) return;
  const double width =
      std::min(std::max(startWidth_ + (event->scenePosition().x() - startX_), minWidth), maxWidth);
  onChange(width);
}

void DAResizeHandleView::mouseReleaseEvent(QMouseEvent*) {
  dragging_ = false;
  update();
  if (onCommit) onCommit();
}

void DAResizeHandleView::paintEvent(QPaintEvent*) {
  const DataAnalysisColors colours = DAViewKit::colours();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(QRectF((width() - 1) / 2.0, 0, 1, height()), colours.separator);
  const bool active = hover_->isHovering() || dragging_;
  const double gripHeight = active ? 44 : 32;
  QPainterPath grip;
  grip.addRoundedRect(QRectF((width() - 4) / 2.0, (height() - gripHeight) / 2.0, 4, gripHeight), 2,
                      2);
  painter.fillPath(grip, withOpacity(colours.secondary, active ? 0.7 : 0.35));
}
