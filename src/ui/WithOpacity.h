#pragma once

#include <QColor>

// `color` with its alpha set to `opacity` (0 to 1), as the design tokens give translucent fills.
inline QColor withOpacity(QColor color, qreal opacity) {
  color.setAlphaF(opacity);
  return color;
}

// `color` with its alpha multiplied by `factor`: a translucent role made fainter still.
inline QColor withAlphaScaled(QColor color, qreal factor) {
  color.setAlphaF(color.alphaF() * factor);
  return color;
}
