#pragma once

class QColor;
class QString;

// A colour from 3, 6 or 8 hexadecimal digits (RGB, RRGGBB, AARRGGBB). Characters other than
// letters and digits around the digits are ignored; any other digit count gives opaque black.
QColor colorFromHex(const QString& hex);
