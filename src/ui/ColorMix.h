#pragma once

#include <QColor>

// The colour `level` (0 to 1) of the way from `from` to `to`, alpha included: for looks that
// ease between two states.
inline QColor mixColors(const QColor& from, const QColor& to, qreal level) {
  const auto along = [level](float a, float b) { return a + (b - a) * float(level); };
  return QColor::fromRgbF(along(from.redF(), to.redF()), along(from.greenF(), to.greenF()),
                          along(from.blueF(), to.blueF()), along(from.alphaF(), to.alphaF()));
}
