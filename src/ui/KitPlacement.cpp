#include "ui/KitPlacement.h"

#include <QRect>
#include <QSize>

#include <algorithm>

KitPlacement KitPlacement::place(const QRect& anchor, const QSize& size, const QRect& bounds) {
  const int roomBelow = bounds.bottom() - anchor.bottom() - gap;
  const int roomAbove = anchor.top() - bounds.top() - gap;
  KitPlacement placement;
  placement.isAbove = roomBelow < size.height() && roomAbove > roomBelow;
  int y = placement.isAbove ? anchor.top() - gap - size.height() : anchor.bottom() + 1 + gap;
  // A panel taller than either side still stays inside the window, over the anchor if need be.
  y = std::max(bounds.top(), std::min(y, bounds.bottom() + 1 - size.height()));
  int x = std::max(bounds.left(), std::min(anchor.left(), bounds.right() + 1 - size.width()));
  placement.topLeft = QPoint(x, y);
  return placement;
}
