#pragma once

#include <optional>

class QColor;
class QString;

// A colour from 3, 6 or 8 hexadecimal digits (RGB, RRGGBB, AARRGGBB). Characters other than
// letters and digits around the digits are ignored; any other digit count gives opaque black.
QColor colorFromHex(const QString& hex);

// A deck theme's colour text: "#" and six hexadecimal digits, or the six digits alone, with
// blanks and line breaks around; none for any other text, so that the caller picks its fallback.
std::optional<QColor> colorFromSixHexDigits(const QString& text);
