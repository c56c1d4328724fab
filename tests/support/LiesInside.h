#pragma once

#include <QRect>
#include <QWidget>

// Whether all of `widget` lies within `root`'s own rectangle: a view laid out wider than its
// room leaves its far side past the edge.
inline bool liesInside(const QWidget& widget, const QWidget& root) {
  return root.rect().contains(QRect(widget.mapTo(&root, QPoint(0, 0)), widget.size()));
}
