#pragma once

#include <QString>

#include <optional>

class QJsonObject;

// A message a user sent to the assistant in Feishu ("feishu_task" frame), for its run.
struct FeishuTask {
  QString unionId;
  // The user's Feishu message; required, shown only in the log.
  QString messageId;
  std::optional<QString> chatId;
  QString chatType;
  QString input;
  // The message the service already posted in the conversation, when it did.
  std::optional<QString> loadingMessageId;

  // None unless "union_id" and "message_id" are strings. The input is "content", or its string
  // member "text" when the content is the text of a JSON object that has one.
  static std::optional<FeishuTask> fromFrame(const QJsonObject& frame);

  friend bool operator==(const FeishuTask&, const FeishuTask&) = default;
};
