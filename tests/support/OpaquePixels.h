#pragma once

#include <QColor>
#include <QImage>

#include <cstdlib>

namespace velto::test {

// The share of `expected`'s opaque pixels that `drawn` shows in the same colour (each channel
// within 8): 1 when `drawn` is `expected` wherever `expected` covers it.
inline double sameOpaqueShare(const QImage& drawn, const QImage& expected) {
  const QImage seen = drawn.convertToFormat(QImage::Format_ARGB32);
  int opaque = 0;
  int same = 0;
  for (int y = 0; y < expected.height(); ++y)
    for (int x = 0; x < expected.width(); ++x) {
      const QColor want = expected.pixelColor(x, y);
      if (want.alpha() < 255) continue;
      ++opaque;
      const QColor got = seen.pixelColor(x, y);
      same += std::abs(got.red() - want.red()) <= 8 && std::abs(got.green() - want.green()) <= 8 &&
              std::abs(got.blue() - want.blue()) <= 8;
    }
  return opaque ? double(same) / opaque : 0;
}

}  // namespace velto::test
