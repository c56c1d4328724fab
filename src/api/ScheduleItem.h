#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One scheduled job (a reminder) as the service lists it.
struct ScheduleItem {
  qint64 id = 0;
  QString jobId;
  QString taskType = QStringLiteral("reminder");
  QString description;
  QString triggerType = QStringLiteral("date");
  QJsonObject triggerConfig;
  std::optional<QString> nextRunTime;
  bool isActive = true;
  qint64 executionCount = 0;
  // Whether the service sent a count at all, and which.
  std::optional<qint64> knownExecutionCount;
  std::optional<QString> lastStatus;
  QString executionTarget = QStringLiteral("server");
  std::optional<QString> deviceId;
  QString missPolicy = QStringLiteral("skip");

  // None unless "id" is an integer and "job_id" and "description" are strings; every other
  // key that is missing or of another type takes its default.
  static std::optional<ScheduleItem> fromJson(const QJsonObject& json);

  friend bool operator==(const ScheduleItem&, const ScheduleItem&) = default;
};
