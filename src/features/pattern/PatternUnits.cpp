#include "features/pattern/PatternUnits.h"

#include <charconv>
#include <cmath>

namespace PatternUnits {

std::optional<double> millimetresOf(const QString& centimetres) {
  const QByteArray text = centimetres.toUtf8();
  if (text.isEmpty()) return std::nullopt;
  double value = 0;
  const char* end = text.constData() + text.size();
  // from_chars reads the C locale's form and never skips leading blanks.
  const auto [stop, error] = std::from_chars(text.constData(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  if (!std::isfinite(value) || !(value > 0)) return std::nullopt;
  return value * 10;
}

QString figure(double value) {
  const double whole = std::round(value);
  if (std::isfinite(value) && whole == value && std::abs(whole) < 9.2e18)
    return QString::number(qint64(whole));
  // "%.1f" in the C locale whatever the process locale says.
  return QString::number(value, 'f', 1);
}

QString centimetreText(double millimetres) {
  return figure(millimetres / 10);
}

}  // namespace PatternUnits
