#pragma once

#include <QColor>

// `color` with its alpha set to `opacity` (0 to 1), as the design tokens give translucent fills.
inline QColor withOpacity(QColor color, qreal opacity) {
  color.setAlphaF(opacity);
  return color;
}
