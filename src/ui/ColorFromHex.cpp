#include "ui/ColorFromHex.h"

#include <QColor>
#include <QString>

namespace {

bool isLetterOrDigit(QChar c) {
  return c.isLetterOrNumber();
}

}  // namespace

QColor colorFromHex(const QString& hex) {
  qsizetype begin = 0;
  qsizetype end = hex.size();
  while (begin < end && !isLetterOrDigit(hex[begin])) ++begin;
  while (end > begin && !isLetterOrDigit(hex[end - 1])) --end;
  const QString digits = hex.mid(begin, end - begin);

  // Read from the start as far as the digits are hexadecimal, as a scanner would.
  quint64 value = 0;
  for (QChar c : digits) {
    const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
    if (digit < 0) break;
    value = (value << 4) | static_cast<quint64>(digit);
  }

  switch (digits.size()) {
    case 6:
      return QColor::fromRgb(int(value >> 16) & 0xFF, int(value >> 8) & 0xFF, int(value) & 0xFF);
    case 8:
      return QColor::fromRgb(int(value >> 16) & 0xFF, int(value >> 8) & 0xFF, int(value) & 0xFF,
                             int(value >> 24) & 0xFF);
    case 3:
      return QColor::fromRgb(int((value >> 8) & 0xF) * 17, int((value >> 4) & 0xF) * 17,
                             int(value & 0xF) * 17);
    default:
      return QColor::fromRgb(0, 0, 0);
  }
}

std::optional<QColor> colorFromSixHexDigits(const QString& text) {
  QString digits = text.trimmed();
  if (digits.startsWith(u'#')) digits.remove(0, 1);
  if (digits.size() != 6) return std::nullopt;
  bool ok = false;
  const uint n = digits.toUInt(&ok, 16);
  if (!ok) return std::nullopt;
  return QColor::fromRgbF(float((n >> 16) & 0xFF) / 255.0f, float((n >> 8) & 0xFF) / 255.0f,
                          float(n & 0xFF) / 255.0f, 1.0f);
}
