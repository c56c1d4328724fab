#include "chat/engine/FeishuTask.h"

#include "core/JsonRead.h"

#include <QJsonObject>

std::optional<FeishuTask> FeishuTask::fromFrame(const QJsonObject& frame) {
  const std::optional<QString> unionId = JsonRead::string(frame, QStringLiteral("union_id"));
  const std::optional<QString> messageId = JsonRead::string(frame, QStringLiteral("message_id"));
  if (!unionId || !messageId) return std::nullopt;
  FeishuTask task;
  task.unionId = *unionId;
  task.messageId = *messageId;
  task.input = JsonRead::stringOr(frame, QStringLiteral("content"));
  if (const std::optional<QJsonObject> content = JsonRead::parseObject(task.input.toUtf8()))
    task.input = JsonRead::string(*content, QStringLiteral("text")).value_or(task.input);
  task.chatId = JsonRead::string(frame, QStringLiteral("chat_id"));
  task.chatType = JsonRead::stringOr(frame, QStringLiteral("chat_type"), QStringLiteral("p2p"));
  task.loadingMessageId = JsonRead::string(frame, QStringLiteral("loading_message_id"));
  return task;
}
