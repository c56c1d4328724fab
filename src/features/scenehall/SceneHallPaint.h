#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// Drawing shared by the hall's card, chips and detail card.
namespace SceneHallPaint {

// The symbol the service names, or the grid when the icon table does not know it.
QString knownSymbol(const QString& symbol);
// A rounded tile in `fill` (half desaturated for a locked skill) with the remote icon fitted in
// `iconSide`, or else the symbol in white.
void iconTile(QPainter& painter, const QRectF& tile, qreal radius, QColor fill, bool locked,
              const QPixmap& remote, qreal iconSide, const QString& symbol, qreal symbolSide);
// `text` in at most `maxLines` lines of `width`, the last one elided; returns the height used.
qreal wrappedText(QPainter& painter, const QString& text, const QFont& font, const QColor& colour,
                  const QPointF& topLeft, qreal width, int maxLines);
// The height `lines` lines of `font` take.
qreal linesHeight(const QFont& font, int lines);

}  // namespace SceneHallPaint
