#include "chat/sessions/ConversationDates.h"

#include <QRegularExpression>

#include <cmath>

namespace ConversationDates {

namespace {

// 2001-01-01 00:00:00 UTC in seconds since the Unix epoch: the cache's reference date.
constexpr qint64 kDatesReferenceEpochSecs = 978'307'200;

}  // namespace

std::optional<QDateTime> parseInternetDateTime(const QString& text, bool fraction) {
  // ASCII digits only: \d would also take the digits of other scripts.
  static const QRegularExpression withFraction(
      QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})\\.([0-9]+)"
                     "(Z|[+-][0-9]{2}:[0-9]{2})$"));
  static const QRegularExpression withoutFraction(
      QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})()(Z|[+-]["
                     "0-9]{2}:[0-9]{2})$"));
  const QRegularExpressionMatch match = (fraction ? withFraction : withoutFraction).match(text);
  if (!match.hasMatch()) return std::nullopt;
  const auto field = [&match](int index) { return match.captured(index).toInt(); };
  const QDate date(field(1), field(2), field(3));
  // Milliseconds from the first three digits of the fraction; finer digits are dropped.
  const int msecs = match.captured(7).leftJustified(3, QLatin1Char('0')).left(3).toInt();
  const QTime time(field(4), field(5), field(6), msecs);
  if (!date.isValid() || !time.isValid()) return std::nullopt;

  int offsetSecs = 0;
  const QString zone = match.captured(8);
  if (zone != QLatin1String("Z")) {
    const int hours = zone.mid(1, 2).toInt();
    const int minutes = zone.mid(4, 2).toInt();
    if (hours > 23 || minutes > 59) return std::nullopt;
    offsetSecs = (hours * 60 + minutes) * 60 * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
  }
  return QDateTime(date, time, Qt::OffsetFromUTC, offsetSecs).toUTC();
}

QDateTime parseRowDate(const QString& text, const QDateTime& now) {
  if (auto parsed = parseInternetDateTime(text, true)) return *parsed;
  if (auto parsed = parseInternetDateTime(text, false)) return *parsed;
  return now;
}

double toCacheSeconds(const QDateTime& time) {
  return static_cast<double>(time.toMSecsSinceEpoch() - kDatesReferenceEpochSecs * 1000) / 1000.0;
}

QDateTime fromCacheSeconds(double seconds) {
  const auto msecs = static_cast<qint64>(std::llround(seconds * 1000.0));
  return QDateTime::fromMSecsSinceEpoch(msecs + kDatesReferenceEpochSecs * 1000, Qt::UTC);
}

}  // namespace ConversationDates
