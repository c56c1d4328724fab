#include "ui/ShadowToken.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

#include <QHash>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <cmath>

QGraphicsDropShadowEffect* ShadowToken::makeEffect(QObject* parent) const {
  auto* effect = new QGraphicsDropShadowEffect(parent);
  effect->setColor(color);
  // Qt's blur radius spreads about half as far as the design's shadow radius.
  effect->setBlurRadius(radius * 2);
  effect->setOffset(x, y);
  return effect;
}

void ShadowToken::paint(QPainter& painter, const QRectF& rect, qreal cornerRadius) const {
  // Rings one point apart out to the radius, each with an equal share of the colour's alpha,
  // so the overlap is darkest at the shape's edge and fades outwards.
  const int rings = std::max(1, int(std::ceil(radius)));
  QColor ring = color;
  ring.setAlphaF(color.alphaF() / rings);
  const QRectF moved = rect.translated(x, y);
  for (int step = rings; step >= 1; --step) {
    const qreal grow = step * radius / rings / 2;
    QPainterPath path;
    path.addRoundedRect(moved.adjusted(-grow, -grow, grow, grow), cornerRadius + grow,
                        cornerRadius + grow);
    painter.fillPath(path, ring);
  }
}

void ShadowToken::paintStretched(QPainter& painter, const QRect& rect, int cornerRadius) const {
  // A tile around a small shape, with room for the rings and the offset all round. The shape is
  // just large enough that the tile's middle row and column cross the shadow's straight sides.
  const int offset = int(std::ceil(std::max(std::abs(x), std::abs(y))));
  const int margin = int(std::ceil(radius / 2)) + offset + 1;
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
