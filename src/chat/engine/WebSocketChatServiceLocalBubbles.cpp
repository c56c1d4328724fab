#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/EngineTurnLog.h"
#include "core/MainThreadCheck.h"

#include <QUuid>

namespace {

const QString localBubbleUserPrefix = QStringLiteral("local-user-");
const QString localBubbleAssistantPrefix = QStringLiteral("local-");

// Whether `list` holds the message; its text becomes `text` when it does.
bool localBubbleResolve(QList<ChatMessage>& list, const QString& id, const QString& text) {
  for (ChatMessage& message : list) {
    if (message.id != id) continue;
    message.text = text;
    return true;
  }
  return false;
}

}  // namespace

ChatMessage WebSocketChatService::State::makeLocalMessage(const QString& idPrefix,
                                                          ChatMessage::Role role,
                                                          const QString& text) const {
  ChatMessage message = ChatMessage::make(
      idPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), role, text, false);
  message.timestamp = nowDateTime();
  return message;
}

void WebSocketChatService::State::appendLocalMessage(const QString& text, const QString& idPrefix,
                                                     ChatMessage::Role role) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;
  Messages list = engine.messages();
  list.append(makeLocalMessage(idPrefix, role, trimmed));
  engine.setMessages(list);
}

void WebSocketChatService::appendLocalUserMessage(const QString& text) {
  state_->appendLocalMessage(text, localBubbleUserPrefix, ChatMessage::Role::user);
}

void WebSocketChatService::State::appendLocalAssistantText(const QString& text) {
  appendLocalMessage(text, localBubbleAssistantPrefix, ChatMessage::Role::assistant);
}

QString WebSocketChatService::appendLocalAssistantMessage(const QString& text) {
  VELTO_EXPECT_MAIN_THREAD();
  const ChatMessage message =
      state_->makeLocalMessage(localBubbleAssistantPrefix, ChatMessage::Role::assistant, text);
  Messages list = messages();
  list.append(message);
  setMessages(list);
  return message.id;
}

void WebSocketChatService::resolveLocalAssistant(const QString& placeholderId,
                                                 const std::optional<QString>& sessionId,
                                                 const QString& text) {
  VELTO_EXPECT_MAIN_THREAD();
  QString outcome = text.trimmed();
  if (outcome.isEmpty()) outcome = QStringLiteral("操作已完成。");

  Messages shown = messages();
  const bool inShown = localBubbleResolve(shown, placeholderId, outcome);
  if (inShown) setMessages(shown);

  const bool hasSession = sessionId && !sessionId->isEmpty();
  if (hasSession) {
    // The user may have left the session meanwhile: its kept copy reads the outcome too.
    Messages* cached = state_->caches.findMessages(*sessionId);
    if (cached && localBubbleResolve(*cached, placeholderId, outcome)) {
      state_->writeSessionMessagesFile(*cached, *sessionId);
      return;
    }
  }
  if (inShown) return;
  if (!hasSession) {
    state_->appendLocalAssistantText(outcome);
    return;
  }
  EngineTurnLog::warn(QStringLiteral("⚠️ resolveLocalAssistant 落空 sid=") +
                      EngineTurnLog::shortId(*sessionId) + QStringLiteral(" id=") +
                      placeholderId.left(12) +
                      QStringLiteral("：占位气泡已不在任何一份里，结果丢弃（不贴到当前会话）"));
}
