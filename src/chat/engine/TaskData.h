#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A pushed task ("task" frame) as the task runner keeps it for its run.
struct TaskData {
  QString taskId;
  // The Feishu union id of the user to answer; empty when the frame names none.
  QString userId;
  QString userInput;
  QString taskType;
  // The whole frame, its "task_type" set to `taskType`.
  QJsonObject raw;

  // None unless "task_id" and "user_input" are strings (empty ones count); "user_id" is empty
  // and "task_type" "agent" when absent or not a string.
  static std::optional<TaskData> fromFrame(const QJsonObject& frame);

  friend bool operator==(const TaskData&, const TaskData&) = default;
};
