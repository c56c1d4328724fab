#pragma once

#include <QString>

#include <optional>

// The page types and shows centimetres as text; the service reads millimetres as numbers.
namespace PatternUnits {

// The millimetres of a centimetre text: only a text that converts in full in the C locale
// (no blank before or after, an exponent allowed) to a finite number above 0; none otherwise,
// so that the text is left out rather than sent as 0.
std::optional<double> millimetresOf(const QString& centimetres);
// Millimetres as centimetre text: a whole number without a point (880 gives "88"), else one
// decimal (885 gives "88.5").
QString centimetreText(double millimetres);
// A value as the page writes it: a whole number without a point, else one decimal; a value
// beyond the 64-bit integers or not finite takes the one-decimal form too.
QString figure(double value);

}  // namespace PatternUnits
