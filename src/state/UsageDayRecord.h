#pragma once

#include <QString>

#include <optional>

class QDateTime;
class QJsonObject;

// Credit use of one day; identified by `date` ("yyyy-MM-dd").
struct UsageDayRecord {
  QString date;
  qint64 force = 0;
  double cny = 0;
  qint64 callCount = 0;

  // None without a text "date".
  static std::optional<UsageDayRecord> fromJson(const QJsonObject& json);
  // The day at midnight in the system's time zone; the current time when `date` is no day.
  QDateTime dayDate() const;

  friend bool operator==(const UsageDayRecord&, const UsageDayRecord&) = default;
};
