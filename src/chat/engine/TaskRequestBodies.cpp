#include "chat/engine/TaskRequestBodies.h"

#include "chat/engine/FeishuTask.h"
#include "chat/engine/ScheduledTask.h"
#include "chat/engine/TaskData.h"
#include "core/JsonRead.h"

#include <QStringList>

namespace {

constexpr int bodyMaxTokens = 8192;
constexpr int bodyBackgroundEntries = 5;

QJsonObject bodyMessage(const QString& role, const QString& content) {
  return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// The "content" strings of the first entries of "memories", when every entry is an object.
QStringList bodyBackground(const QJsonObject& frame) {
  const std::optional<QList<QJsonObject>> memories =
      JsonRead::objectList(frame.value(QStringLiteral("memories")));
  QStringList texts;
  if (!memories) return texts;
  for (const QJsonObject& memory : memories->mid(0, bodyBackgroundEntries))
    if (const auto content = JsonRead::string(memory, QStringLiteral("content")))
      texts.append(*content);
  return texts;
}

}  // namespace

namespace TaskRequestBodies {

QJsonObject pushedTask(const TaskData& task, const std::optional<QString>& placeholderId) {
  QJsonArray messages;
  const QStringList background = bodyBackground(task.raw);
  if (!background.isEmpty()) {
    messages.append(bodyMessage(QStringLiteral("user"),
                                QStringLiteral("背景信息：\n") + background.join(u'\n')));
    messages.append(
        bodyMessage(QStringLiteral("assistant"), QStringLiteral("已了解背景信息，请告诉我任务。")));
  }
  QString progress;
  if (placeholderId)
    progress = QStringLiteral("\n飞书消息ID（用于实时进度更新）: ") + *placeholderId +
               QStringLiteral("\n请在每个关键步骤完成后，通过 feishu_update action 更新该消息。");
  messages.append(bodyMessage(QStringLiteral("user"), QStringLiteral("任务ID: ") + task.taskId +
                                                          progress + QStringLiteral("\n\n") +
                                                          task.userInput));
  return {{QStringLiteral("messages"), messages},
          {QStringLiteral("max_tokens"), bodyMaxTokens},
          {QStringLiteral("business_module"), QStringLiteral("agent")}};
}

QJsonObject feishuTask(const FeishuTask& task, const QString& loadingMessageId,
                       const QString& memoryBlock) {
  const QString chatId = task.chatId.value_or(task.unionId);
  QJsonObject body{
      {QStringLiteral("messages"), QJsonArray{bodyMessage(QStringLiteral("user"), task.input)}},
      {QStringLiteral("max_tokens"), bodyMaxTokens},
      {QStringLiteral("session_id"), QStringLiteral("feishu_") + chatId},
      {QStringLiteral("union_id"), task.unionId},
      {QStringLiteral("chat_id"), chatId},
      {QStringLiteral("chat_type"), task.chatType},
      {QStringLiteral("loading_message_id"), loadingMessageId},
      {QStringLiteral("business_module"), QStringLiteral("agent")},
  };
  if (!memoryBlock.isEmpty()) body.insert(QStringLiteral("extra_context"), memoryBlock);
  return body;
}

QJsonObject scheduledTask(const ScheduledTask& task, const QJsonArray& clientCaps) {
  QJsonObject body{
      {QStringLiteral("messages"),
       QJsonArray{bodyMessage(QStringLiteral("user"), task.actionPrompt)}},
      {QStringLiteral("max_tokens"), bodyMaxTokens},
      {QStringLiteral("client_caps"), clientCaps},
  };
  if (task.sessionId && !task.sessionId->isEmpty())
    body.insert(QStringLiteral("session_id"), *task.sessionId);
  return body;
}

QStringList scheduledCapabilities() {
  return {QStringLiteral("action_card"), QStringLiteral("param_panel"),
          QStringLiteral("expert_model_picker")};
}

}  // namespace TaskRequestBodies
