#pragma once

#include "ui/Icons.h"

#include <QImage>
#include <QPainter>

#include <cstdlib>

namespace velto::test {

// The share of the app icon's opaque pixels, the icon drawn with its tile at `tile` (in points,
// `ratio` pixels each), that `drawn` shows in the same colour: 1 when `drawn` is the icon there.
inline double appIconShare(const QImage& drawn, const QRectF& tile, qreal ratio) {
  const QImage seen = drawn.convertToFormat(QImage::Format_ARGB32);
  QImage expected(seen.size(), QImage::Format_ARGB32);
  expected.fill(Qt::transparent);
  {
    QPainter painter(&expected);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(ratio, ratio);
    Icons::paintAppIcon(painter, tile);
  }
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
