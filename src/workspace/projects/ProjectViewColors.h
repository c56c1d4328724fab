#pragma once

#include <QColor>
#include <QString>

// The platform's label colours and the small colour helpers the project views share.
namespace ProjectViewColors {

QColor primaryLabel(bool dark);
QColor secondaryLabel(bool dark);
QColor errorRed(bool dark);
// `color` with its alpha multiplied by `opacity`.
QColor faded(QColor color, qreal opacity);
// "rgba(r,g,b,a)" for the few style-sheet rules of buttons.
QString rgba(const QColor& color, qreal opacity = 1);

}  // namespace ProjectViewColors
