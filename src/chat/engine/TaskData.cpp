#include "chat/engine/TaskData.h"

#include "core/JsonRead.h"

std::optional<TaskData> TaskData::fromFrame(const QJsonObject& frame) {
  const std::optional<QString> taskId = JsonRead::string(frame, QStringLiteral("task_id"));
  const std::optional<QString> userInput = JsonRead::string(frame, QStringLiteral("user_input"));
  if (!taskId || !userInput) return std::nullopt;
  TaskData task;
  task.taskId = *taskId;
  task.userInput = *userInput;
  task.userId = JsonRead::stringOr(frame, QStringLiteral("user_id"));
  task.taskType = JsonRead::stringOr(frame, QStringLiteral("task_type"), QStringLiteral("agent"));
  task.raw = frame;
  task.raw.insert(QStringLiteral("task_type"), task.taskType);
  return task;
}
