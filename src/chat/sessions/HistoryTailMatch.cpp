#include "chat/sessions/HistoryTailMatch.h"

#include "chat/engine/MessageTailReconciler.h"

namespace {

QList<MessageTailReconciler::Item> historyTailItems(const QList<ChatMessage>& messages) {
  QList<MessageTailReconciler::Item> items;
  items.reserve(messages.size());
  for (const ChatMessage& message : messages)
    items.append({.id = message.id,
                  .serverMsgId = message.serverMsgId,
                  .isUser = message.role == ChatMessage::Role::user,
                  .text = message.text,
                  .isStreaming = message.isStreaming});
  return items;
}

}  // namespace

HistoryTailMatch HistoryTailMatch::of(const QList<ChatMessage>& shown,
                                      const QList<ChatMessage>& page) {
  const auto answer =
      MessageTailReconciler::reconcile(historyTailItems(shown), historyTailItems(page));
  HistoryTailMatch match;
  for (const auto index : answer.newServerIndices) match.newServerIndices.append(index);
  for (const auto index : answer.dropLocalIndices) match.dropLocalIndices.append(index);
  for (const auto& local : answer.matches)
    match.localMatches.append(local ? std::optional<qsizetype>(*local) : std::nullopt);
  match.pairedCount = answer.pairedCount;
  return match;
}
