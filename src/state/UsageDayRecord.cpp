#include "state/UsageDayRecord.h"

#include "core/JsonRead.h"

#include <QDateTime>

std::optional<UsageDayRecord> UsageDayRecord::fromJson(const QJsonObject& json) {
  const auto date = JsonRead::string(json, QStringLiteral("date"));
  if (!date) return std::nullopt;
  UsageDayRecord day;
  day.date = *date;
  day.force = JsonRead::integer(json, QStringLiteral("force")).value_or(0);
  day.cny = JsonRead::lenientNumber(json.value(QStringLiteral("cny")));
  day.callCount = JsonRead::integer(json, QStringLiteral("call_count")).value_or(0);
  return day;
}

QDateTime UsageDayRecord::dayDate() const {
  const QDate day = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
  if (!day.isValid()) return QDateTime::currentDateTime();
  return day.startOfDay();
}
