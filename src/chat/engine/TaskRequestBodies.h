#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

struct FeishuTask;
struct ScheduledTask;
struct TaskData;

// The bodies the task runner posts to the chat event endpoint, one per kind of task. Pure.
namespace TaskRequestBodies {

// The background of the frame's "memories" (at most its first five entries), then the task;
// with a placeholder id the agent is asked to keep that Feishu message up to date.
QJsonObject pushedTask(const TaskData& task, const std::optional<QString>& placeholderId);
// `loadingMessageId` is the service's message, or empty when the runner posted its own;
// an empty memory block sends no "extra_context".
QJsonObject feishuTask(const FeishuTask& task, const QString& loadingMessageId,
                       const QString& memoryBlock);
// `clientCaps` is the capability report of the task's session.
QJsonObject scheduledTask(const ScheduledTask& task, const QJsonArray& clientCaps);

// The capability names a scheduled run reports, before the side panel adds its own.
QStringList scheduledCapabilities();

}  // namespace TaskRequestBodies
