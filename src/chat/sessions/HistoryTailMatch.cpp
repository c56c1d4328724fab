#include "chat/sessions/HistoryTailMatch.h"

#include "chat/engine/MessageTailReconciler.h"

HistoryTailMatch HistoryTailMatch::of(const QList<ChatMessage>& shown,
                                      const QList<ChatMessage>& page) {
  const auto answer = MessageTailReconciler::reconcile(MessageTailReconciler::itemsOf(shown),
                                                       MessageTailReconciler::itemsOf(page));
  HistoryTailMatch match;
  for (const auto index : answer.newServerIndices) match.newServerIndices.append(index);
  for (const auto index : answer.dropLocalIndices) match.dropLocalIndices.append(index);
  for (const auto& local : answer.matches)
    match.localMatches.append(local ? std::optional<qsizetype>(*local) : std::nullopt);
  match.pairedCount = answer.pairedCount;
  return match;
}
