#include "ui/CSSColor.h"

#include "core/TrimSpacesAndTabs.h"

#include <QRegularExpression>
#include <QStringList>

std::optional<QColor> parseCSSColor(const QString& input) {
  QString text = trimmedSpacesAndTabs(input);
  if (text.startsWith(QLatin1Char('#'))) {
    QString hex = text.mid(1);
    if (hex.size() == 3) hex = QString(hex[0]) + hex[0] + hex[1] + hex[1] + hex[2] + hex[2];
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9a-fA-F]{6}$"));
    if (!sixDigits.match(hex).hasMatch()) return std::nullopt;
    const uint value = hex.toUInt(nullptr, 16);
    return QColor::fromRgbF(float(((value >> 16) & 0xff) / 255.0),
                            float(((value >> 8) & 0xff) / 255.0), float((value & 0xff) / 255.0));
  }
  static const QRegularExpression pattern(QStringLiteral("rgba?\\(([^)]+)\\)"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  QString inner = match.captured(0);
  inner.remove(QStringLiteral("rgba(")).remove(QStringLiteral("rgb(")).remove(QStringLiteral(")"));
  QStringList parts = inner.split(QLatin1Char(','));
  for (QString& part : parts) part = trimmedSpacesAndTabs(part);
  if (parts.size() < 3) return std::nullopt;
  double channels[3];
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    channels[i] = parts[i].toDouble(&ok);
    if (!ok) return std::nullopt;
  }
  double alpha = 1;
  if (parts.size() > 3) {
    bool ok = false;
    const double read = parts[3].toDouble(&ok);
    if (ok) alpha = read;
  }
  if (alpha == 0) return std::nullopt;
  return QColor::fromRgbF(float(channels[0] / 255), float(channels[1] / 255),
                          float(channels[2] / 255), float(alpha));
}
