#include "api/ScheduleItem.h"

#include "core/JsonRead.h"

std::optional<ScheduleItem> ScheduleItem::fromJson(const QJsonObject& json) {
  const auto id = JsonRead::integer(json, QStringLiteral("id"));
  const auto jobId = JsonRead::string(json, QStringLiteral("job_id"));
  const auto description = JsonRead::string(json, QStringLiteral("description"));
  if (!id || !jobId || !description) return std::nullopt;

  ScheduleItem item;
  item.id = *id;
  item.jobId = *jobId;
  item.description = *description;
  item.taskType = JsonRead::stringOr(json, QStringLiteral("task_type"), item.taskType);
  item.triggerType = JsonRead::stringOr(json, QStringLiteral("trigger_type"), item.triggerType);
  item.triggerConfig =
      JsonRead::object(json, QStringLiteral("trigger_config")).value_or(QJsonObject());
  item.nextRunTime = JsonRead::string(json, QStringLiteral("next_run_time"));
  item.isActive = JsonRead::boolean(json, QStringLiteral("is_active")).value_or(true);
  item.knownExecutionCount = JsonRead::integer(json, QStringLiteral("execution_count"));
  item.executionCount = item.knownExecutionCount.value_or(0);
  item.lastStatus = JsonRead::string(json, QStringLiteral("last_execution_status"));
  item.executionTarget =
      JsonRead::stringOr(json, QStringLiteral("execution_target"), item.executionTarget);
  item.deviceId = JsonRead::string(json, QStringLiteral("device_id"));
  item.missPolicy = JsonRead::stringOr(json, QStringLiteral("miss_policy"), item.missPolicy);
  return item;
}
