#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace velto::test {

// The WCAG contrast ratio of two opaque colours, from 1 (the same) to 21 (black on white).
inline double contrastRatio(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto linear = [](double v) {
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  const double first = luminance(a);
  const double second = luminance(b);
  return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// What a glyph drawn in `area` of `shot` reads as: its ground (the commonest colour there) and
// its ink (the pixel that stands out most from the ground). Anti-aliased edges fall between the
// two, so the ink is the glyph's own colour wherever a stroke covers a whole pixel.
struct DrawnInk {
  QColor ground;
  QColor ink;
  double contrast() const { return contrastRatio(ink, ground); }
};

inline DrawnInk drawnInk(const QImage& shot, const QRect& area) {
  const QRect inside = area.intersected(shot.rect());
  QHash<QRgb, int> counts;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[shot.pixel(x, y) | 0xff000000];
  QRgb ground = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      ground = it.key();
    }
  DrawnInk drawn{QColor(ground), QColor(ground)};
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (contrastRatio(QColor(it.key()), drawn.ground) > drawn.contrast())
      drawn.ink = QColor(it.key());
  return drawn;
}

}  // namespace velto::test
