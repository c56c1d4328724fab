#pragma once

#include <QString>

#include <optional>

class QJsonObject;

// A job of the user's schedule that came due for this device ("scheduled_task" frame or an
// entry of the pending-task backlog).
struct ScheduledTask {
  qint64 pendingTaskId = 0;
  QString actionPrompt;
  QString name;
  std::optional<QString> sessionId;
  std::optional<QString> folderPath;

  // None unless "pending_task_id" is a JSON integer and "action_prompt" a non-empty string;
  // "name" is "定时任务" when absent or not a string.
  static std::optional<ScheduledTask> fromFrame(const QJsonObject& frame);

  friend bool operator==(const ScheduledTask&, const ScheduledTask&) = default;
};
