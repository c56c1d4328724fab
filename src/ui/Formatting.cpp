#include "ui/Formatting.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <cmath>

namespace {

const QLocale& chineseLocale() {
  static const QLocale locale(QLocale::Chinese, QLocale::China);
  return locale;
}

// Unicode date patterns and Qt's agree except for weekday names (E), fractions of a second
// (S) and the day period (a); quoted text passes through as it stands.
QString qtDatePattern(const QString& pattern) {
  QString result;
  bool quoted = false;
  for (qsizetype i = 0; i < pattern.size();) {
    const QChar c = pattern.at(i);
    if (c == QLatin1Char('\'')) {
      quoted = !quoted;
      result += c;
      ++i;
      continue;
    }
    qsizetype run = 1;
    while (i + run < pattern.size() && pattern.at(i + run) == c) ++run;
    if (quoted) {
      result += pattern.mid(i, run);
    } else if (c == QLatin1Char('E')) {
      result += run >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
    } else if (c == QLatin1Char('S')) {
      result += QStringLiteral("zzz");
    } else if (c == QLatin1Char('a')) {
      result += QStringLiteral("AP");
    } else {
      result += pattern.mid(i, run);
    }
    i += run;
  }
  return result;
}

double roundedTo(double value, int digits) {
  const double scale = std::pow(10.0, digits);
  return std::round(value * scale) / scale;
}

// Rounded half away from zero (printf rounds exact halves to even).
QString trimmedDecimal(double value, int digits) {
  QString text = QString::number(roundedTo(value, digits), 'f', digits);
  if (text.contains(QLatin1Char('.'))) {
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  }
  return text;
}

}  // namespace

QString Formatting::integer(qint64 value) {
  return chineseLocale().toString(value);
}

QString Formatting::compactAxisValue(qint64 value) {
  if (value >= 1'000'000) return QString::asprintf("%.1fM", double(value) / 1e6);
  if (value >= 1'000) return QString::asprintf("%.0fk", double(value) / 1e3);
  return QString::number(value);
}

QString Formatting::decimal(double value, int fractionDigits) {
  return chineseLocale().toString(roundedTo(value, fractionDigits), 'f', fractionDigits);
}

QString Formatting::dateTime(const QDateTime& at, const QString& pattern, Zone zone) {
  const QDateTime shown = zone == Zone::shanghai
                              ? at.toTimeZone(QTimeZone(QByteArrayLiteral("Asia/Shanghai")))
                              : at.toLocalTime();
  return chineseLocale().toString(shown, qtDatePattern(pattern));
}

QString Formatting::byteCount(qint64 bytes) {
  const QString sign = bytes < 0 ? QStringLiteral("-") : QString();
  const double size = std::abs(double(bytes));
  if (size < 1000) return sign + QString::number(qint64(size)) + QStringLiteral(" 字节");
  struct Unit {
    const char* name;
    double scale;
    int digits;
  };
  static constexpr Unit kUnits[] = {
      {"KB", 1e3, 0}, {"MB", 1e6, 1}, {"GB", 1e9, 2}, {"TB", 1e12, 2}, {"PB", 1e15, 2}};
  const Unit* unit = &kUnits[0];
  for (const Unit& candidate : kUnits) {
    // A value that rounds up to 1000 of one unit is written in the next ("1 MB", not "1000 KB").
    unit = &candidate;
    if (roundedTo(size / candidate.scale, candidate.digits) < 1000) break;
  }
  return sign + trimmedDecimal(size / unit->scale, unit->digits) + QLatin1Char(' ') +
         QLatin1String(unit->name);
}
