#pragma once

#include <QPoint>

class QRect;
class QSize;

// Where the kit's pop-ups (popovers, menus) open: below their anchor, left-aligned with it; above
// it when the room below is too small and the room above is larger; then moved so the whole
// panel stays inside `bounds`, the anchor's window. All rectangles share one coordinate system.
struct KitPlacement {
  QPoint topLeft;
  bool isAbove = false;

  static constexpr int gap = 6;
  static KitPlacement place(const QRect& anchor, const QSize& size, const QRect& bounds);
};
