#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The times of session rows as the service writes them and as the list cache stores them.
namespace ConversationDates {

// An internet date-time ("2024-05-01T08:30:00.123Z", "2024-05-01T16:30:00+08:00"): date with
// dashes, "T", time with colons, a zone as "Z" or a signed offset with a colon. With
// `fraction` the seconds must carry a fraction; without it they must not. Anything else,
// out-of-range fields included, gives none.
std::optional<QDateTime> parseInternetDateTime(const QString& text, bool fraction);
// A row's time: with a fraction, else without one, else `now`.
QDateTime parseRowDate(const QString& text, const QDateTime& now);

// The cache's form of a time: seconds since 2001-01-01 00:00:00 UTC, with a fraction.
double toCacheSeconds(const QDateTime& time);
QDateTime fromCacheSeconds(double seconds);

}  // namespace ConversationDates
