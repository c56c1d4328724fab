#pragma once

#include <QColor>
#include <QString>

#include <optional>

// A colour as a web page writes it in its computed styles: #rgb, #rrggbb, or the first rgb() or
// rgba() in the text (a gradient gives its first stop), 0-255 channels in sRGB. A fully
// transparent one, other forms and percentages read as none.
std::optional<QColor> parseCSSColor(const QString& text);
