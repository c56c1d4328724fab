#include "ui/ShadowToken.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

QGraphicsDropShadowEffect* ShadowToken::makeEffect(QObject* parent) const {
  auto* effect = new QGraphicsDropShadowEffect(parent);
  effect->setColor(color);
  // Qt's blur radius spreads about half as far as the design's shadow radius.
  effect->setBlurRadius(radius * 2);
  effect->setOffset(x, y);
  return effect;
}

void ShadowToken::paint(QPainter& painter, const QRectF& rect, qreal cornerRadius) const {
  // Rings one point apart out to the radius, each with an equal share of the colour's alpha,
  // so the overlap is darkest at the shape's edge and fades outwards.
  const int rings = std::max(1, int(std::ceil(radius)));
  QColor ring = color;
  ring.setAlphaF(color.alphaF() / rings);
  const QRectF moved = rect.translated(x, y);
  for (int step = rings; step >= 1; --step) {
    const qreal grow = step * radius / rings / 2;
    QPainterPath path;
    path.addRoundedRect(moved.adjusted(-grow, -grow, grow, grow), cornerRadius + grow,
                        cornerRadius + grow);
    painter.fillPath(path, ring);
  }
}
