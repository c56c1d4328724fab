#include "chat/engine/ScheduledTask.h"

#include "core/JsonRead.h"

#include <QJsonObject>

std::optional<ScheduledTask> ScheduledTask::fromFrame(const QJsonObject& frame) {
  const std::optional<qint64> id = JsonRead::integer(frame, QStringLiteral("pending_task_id"));
  const std::optional<QString> prompt = JsonRead::string(frame, QStringLiteral("action_prompt"));
  if (!id || !prompt || prompt->isEmpty()) return std::nullopt;
  ScheduledTask task;
  task.pendingTaskId = *id;
  task.actionPrompt = *prompt;
  task.name = JsonRead::stringOr(frame, QStringLiteral("name"), QStringLiteral("定时任务"));
  task.sessionId = JsonRead::string(frame, QStringLiteral("session_id"));
  task.folderPath = JsonRead::string(frame, QStringLiteral("folder_path"));
  return task;
}
