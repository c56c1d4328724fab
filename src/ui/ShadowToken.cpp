#include "ui/ShadowToken.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

#include <QHash>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

QGraphicsDropShadowEffect* ShadowToken::makeEffect(QObject* parent) const {
  auto* effect = new QGraphicsDropShadowEffect(parent);
  effect->setColor(color);
  // Qt's blur radius spreads about half as far as the design's shadow radius.
  effect->setBlurRadius(radius * 2);
  effect->setOffset(x, y);
  return effect;
}

namespace {

// The rings filled one by one as paths, for a painter that rotates or shears.
void paintShadowRings(const ShadowToken& token, QPainter& painter, const QRectF& moved,
                      qreal cornerRadius, int rings) {
  QColor ring = token.color;
  ring.setAlphaF(token.color.alphaF() / rings);
  for (int step = rings; step >= 1; --step) {
    const qreal grow = step * token.radius / rings / 2;
    QPainterPath path;
    path.addRoundedRect(moved.adjusted(-grow, -grow, grow, grow), cornerRadius + grow,
                        cornerRadius + grow);
    painter.fillPath(path, ring);
  }
}

}  // namespace

void ShadowToken::paint(QPainter& painter, const QRectF& rect, qreal cornerRadius) const {
  // Rings one point apart out to the radius, each with an equal share of the colour's alpha,
  // so the overlap is darkest at the shape's edge and fades outwards. Each ring is the shape
  // grown by its distance, so how much of every ring covers a pixel follows from the pixel's one
  // distance to the shape: the shadow is worked out pixel by pixel at the device's resolution.
  // Filling the rings as paths took milliseconds per shadow, a good part of the first paint.
  const int rings = std::max(1, int(std::ceil(radius)));
  const QRectF moved = rect.translated(x, y);
  const QTransform device = painter.deviceTransform();
  const qreal scale = device.m11();
  // A corner larger than half a side makes the rings' corners elliptic.
  if (device.type() > QTransform::TxScale || scale <= 0 || !qFuzzyCompare(scale, device.m22()) ||
      2 * cornerRadius > std::min(moved.width(), moved.height()))
    return paintShadowRings(*this, painter, moved, cornerRadius, rings);
  const qreal reach = radius / 2;
  const QRect pixels =
      device.mapRect(moved.adjusted(-reach - 1, -reach - 1, reach + 1, reach + 1)).toAlignedRect();
  if (pixels.isEmpty() || moved.isEmpty()) return;
  // The shape in device pixels: a rectangle shrunk by the corner, then rounded by it.
  const QRectF shape = device.mapRect(moved);
  const qreal corner = std::max(cornerRadius * scale, 0.0);
  const qreal halfWidth = shape.width() / 2 - corner;
  const qreal halfHeight = shape.height() / 2 - corner;
  const qreal step = std::max(reach / rings * scale, 1e-3);
  const qreal share = color.alphaF() / rings;
  // What shows through n whole rings.
  std::vector<qreal> through(size_t(rings) + 1, 1);
  for (int n = 1; n <= rings; ++n) through[size_t(n)] = through[size_t(n - 1)] * (1 - share);
  QImage image(pixels.size(), QImage::Format_ARGB32_Premultiplied);
  const QRgb base = color.rgb();
  for (int row = 0; row < image.height(); ++row) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
    const qreal dy = std::abs(pixels.top() + row + 0.5 - shape.center().y()) - halfHeight;
    for (int column = 0; column < image.width(); ++column) {
      const qreal dx = std::abs(pixels.left() + column + 0.5 - shape.center().x()) - halfWidth;
      const qreal distance = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)) +
                             std::min(std::max(dx, dy), 0.0) - corner;
      // Ring k (1 to rings) reaches k steps out; a pixel within half a pixel of its edge is
      // covered in part.
      qreal shown = 1;
      int whole = 0;
      const qreal nearest = std::floor((distance - 0.5) / step);
      const int first = nearest < 1 ? 1 : nearest > rings ? rings + 1 : int(nearest);
      for (int k = first; k <= rings; ++k) {
        const qreal cover = std::clamp(0.5 - distance + k * step, 0.0, 1.0);
        if (cover >= 1) {
          whole = rings - k + 1;
          break;
        }
        shown *= 1 - share * cover;
      }
      const qreal alpha = 1 - shown * through[size_t(whole)];
      const int a = qRound(alpha * 255);
      line[column] =
          a <= 0 ? 0
                 : qRgba(qRed(base) * a / 255, qGreen(base) * a / 255, qBlue(base) * a / 255, a);
    }
  }
  painter.drawImage(device.inverted().mapRect(QRectF(pixels)), image);
}

int ShadowToken::reach() const {
  return int(std::ceil(radius / 2)) + int(std::ceil(std::max(std::abs(x), std::abs(y)))) + 1;
}

void ShadowToken::paintStretched(QPainter& painter, const QRect& rect, int cornerRadius) const {
  // A tile around a small shape, with room for the rings and the offset all round. The shape is
  // just large enough that the tile's middle row and column cross the shadow's straight sides.
  const int offset = int(std::ceil(std::max(std::abs(x), std::abs(y))));
  const int margin = reach();
  const int shapeSide = 2 * (cornerRadius + offset) + 1;
  const int tileSide = shapeSide + 2 * margin;
  const int middle = tileSide / 2;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  // Drawn once per shadow, corner and screen scale: a card repaints its parent at every blink
  // of a caret in it. Painting happens on the main thread only.
  static QHash<QString, QPixmap> tiles;
  const QString key = QStringLiteral("%1/%2/%3/%4/%5/%6")
                          .arg(color.rgba())
                          .arg(radius)
                          .arg(x)
                          .arg(y)
                          .arg(cornerRadius)
                          .arg(ratio);
  QPixmap& tile = tiles[key];
  if (tile.isNull()) {
    tile = QPixmap(QSize(tileSide, tileSide) * ratio);
    tile.setDevicePixelRatio(ratio);
    tile.fill(Qt::transparent);
    QPainter tilePainter(&tile);
    tilePainter.setRenderHint(QPainter::Antialiasing);
    paint(tilePainter, QRectF(margin, margin, shapeSide, shapeSide), cornerRadius);
  }
  // Where the corner pieces end and the one-point middle stretches, on each axis; a shape
  // smaller than the tile's own shares the middle.
  const auto cuts = [margin, middle, tileSide](int start, int length) {
    std::array<int, 4> at{start - margin, start - margin + middle,
                          start + length + margin - (tileSide - middle - 1),
                          start + length + margin};
    if (at[1] > at[2]) at[1] = at[2] = start + length / 2;
    return at;
  };
  const std::array<int, 4> xs = cuts(rect.x(), rect.width());
  const std::array<int, 4> ys = cuts(rect.y(), rect.height());
  const std::array<int, 4> source{0, middle, middle + 1, tileSide};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      const QRectF target(QPointF(xs[column], ys[row]), QPointF(xs[column + 1], ys[row + 1]));
      if (target.isEmpty()) continue;
      const QRectF from(QPointF(source[column], source[row]) * ratio,
                        QPointF(source[column + 1], source[row + 1]) * ratio);
      painter.drawPixmap(target, tile, from);
    }
  }
}
