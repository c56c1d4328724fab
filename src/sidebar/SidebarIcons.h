#pragma once

#include <QString>

class QColor;
class QPainter;
class QRectF;

// The symbols of the sidebar: the UI kit's icon set first, then the sidebar's own files for
// the names the kit does not hold ("briefcase", "pin", "wifi.slash", ...). An unknown name
// draws nothing.
namespace SidebarIcons {

// The resource path that draws `symbolName`, or empty when neither set holds it.
QString fileName(const QString& symbolName);
bool paint(QPainter& painter, const QString& symbolName, const QRectF& rect, const QColor& color,
           qreal lineWidth = 2);

}  // namespace SidebarIcons
