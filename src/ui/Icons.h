#pragma once

#include <QColor>
#include <QString>

class QIcon;
class QPainter;
class QPixmap;
class QRectF;

// The app's icons: the system's symbol names ("xmark", "chevron.right", "doc.on.doc", ...)
// mapped to the SVG files of the lucide set in resources/icons, drawn in a colour. A name the
// table does not hold gives a null icon and draws nothing.
class Icons {
 public:
  // The resource path of a symbol's file (":/icons/x.svg"), or empty for an unknown name.
  static QString fileName(const QString& symbolName);
  // Every symbol name of the table.
  static QStringList symbolNames();

  // The symbol `size` logical pixels square, at 1x and 2x.
  static QIcon icon(const QString& symbolName, const QColor& color, int size = 16);
  // The symbol `size` logical pixels square for `devicePixelRatio`. `lineWidth` is in the set's
  // units (lines are 2 wide on a 24 grid; 3 reads as bold).
  static QPixmap pixmap(const QString& symbolName, const QColor& color, int size,
                        qreal devicePixelRatio = 1, qreal lineWidth = 2);
  // Draws the symbol into `rect`; returns whether the name was known. The colour's alpha
  // becomes the drawing's opacity.
  static bool paint(QPainter& painter, const QString& symbolName, const QRectF& rect,
                    const QColor& color, qreal lineWidth = 2);

  // The app's own icon, the artwork the desktop shows for it (":/app-icon.svg"), drawn so that
  // its rounded tile fills `tile`.
  static void paintAppIcon(QPainter& painter, const QRectF& tile);
};
