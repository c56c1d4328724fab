#include "ui/ShadowToken.h"

#include <QGraphicsDropShadowEffect>

QGraphicsDropShadowEffect* ShadowToken::makeEffect(QObject* parent) const {
  auto* effect = new QGraphicsDropShadowEffect(parent);
  effect->setColor(color);
  // Qt's blur radius spreads about half as far as the design's shadow radius.
  effect->setBlurRadius(radius * 2);
  effect->setOffset(x, y);
  return effect;
}
