#include "features/scenehall/SceneHallPaint.h"

#include "ui/Icons.h"
#include "ui/SceneHallColors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace SceneHallPaint {

QString knownSymbol(const QString& symbol) {
  return Icons::fileName(symbol).isEmpty() ? QStringLiteral("square.grid.2x2") : symbol;
}

void iconTile(QPainter& painter, const QRectF& tile, qreal radius, QColor fill, bool locked,
              const QPixmap& remote, qreal iconSide, const QString& symbol, qreal symbolSide) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (locked) fill = SceneHallColors::desaturated(fill, 0.5);
  QPainterPath path;
  path.addRoundedRect(tile, radius, radius);
  painter.fillPath(path, fill);
  if (!remote.isNull()) {
    const QSizeF fitted = QSizeF(remote.size()).scaled(iconSide, iconSide, Qt::KeepAspectRatio);
    const QRectF place(tile.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(place, remote, QRectF(remote.rect()));
  } else {
    const QRectF place(tile.center() - QPointF(symbolSide / 2, symbolSide / 2),
                       QSizeF(symbolSide, symbolSide));
    Icons::paint(painter, knownSymbol(symbol), place, SceneHallColors::current().tileSymbol, 2.2);
  }
  painter.restore();
}

qreal linesHeight(const QFont& font, int lines) {
  return QFontMetricsF(font).lineSpacing() * lines;
}

qreal wrappedText(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
                  const QPointF& topLeft, qreal width, int maxLines) {
  const QFontMetricsF metrics(font);
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QList<std::pair<int, int>> lines;
  while (lines.size() < maxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    lines.append({line.textStart(), line.textLength()});
  }
  layout.endLayout();
  painter.save();
  painter.setFont(font);
  painter.setPen(colour);
  qreal y = topLeft.y();
  for (int i = 0; i < lines.size(); ++i) {
    QString piece = text.mid(lines[i].first, lines[i].second);
    if (i == lines.size() - 1) {
      const QString rest = text.mid(lines[i].first).simplified();
      piece = metrics.elidedText(rest, Qt::ElideRight, width);
    }
    painter.drawText(QRectF(topLeft.x(), y, width, metrics.lineSpacing()),
                     Qt::AlignLeft | Qt::AlignVCenter, piece.trimmed());
    y += metrics.lineSpacing();
  }
  painter.restore();
  return y - topLeft.y();
}

}  // namespace SceneHallPaint
