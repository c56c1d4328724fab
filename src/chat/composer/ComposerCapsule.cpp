#include "chat/composer/ComposerCapsule.h"

#include <QPainter>
#include <QPainterPath>

ComposerCapsule::ComposerCapsule(qreal radius, QWidget* parent) : QFrame(parent), radius_(radius) {}

void ComposerCapsule::setColours(const QColor& fill, const QColor& outline, qreal outlineWidth) {
  fill_ = fill;
  outline_ = outline;
  outlineWidth_ = outlineWidth;
  update();
}

void ComposerCapsule::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal inset = outlineWidth_ / 2;
  const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  const qreal radius = std::min(radius_, shape.height() / 2);
  QPainterPath path;
  path.addRoundedRect(shape, radius, radius);
  painter.fillPath(path, fill_);
  if (outline_.alpha()) painter.strokePath(path, QPen(outline_, outlineWidth_));
}
