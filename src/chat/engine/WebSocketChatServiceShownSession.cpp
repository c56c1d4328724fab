#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/CardOutcomes.h"
#include "core/MainThreadCheck.h"

// The shown session's named operations: the one way other areas change the fields the chat
// views observe.

void WebSocketChatService::showSession(const std::optional<QString>& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> previous = currentSessionId();
  setCurrentSessionId(sessionId);
  state_->noteSessionSwitch(previous);
}

void WebSocketChatService::clearShownMessages() {
  setMessages({});
  setCurrentThinkingSteps({});
}

void WebSocketChatService::updateShownMessages(const Messages& messages) {
  setMessages(messages);
}

void WebSocketChatService::beginHistoryLoad() {
  setIsLoadingMessages(true);
  setHasMoreMessages(true);
}

void WebSocketChatService::beginLoadingMore() {
  setIsLoadingMore(true);
}

void WebSocketChatService::endHistoryLoad() {
  setIsLoadingMessages(false);
}

void WebSocketChatService::endLoadingMore() {
  setIsLoadingMore(false);
}

void WebSocketChatService::appendHistoryPage(const HistoryPageShown& page) {
  // The history carries no gists of local tool calls nor file-change cards: the book kept them.
  if (page.messages)
    setMessages(state_->confirmCards.outcomes().withKeptRounds(
        currentSessionId().value_or(QString()), *page.messages));
  if (page.isLoadingMessages) setIsLoadingMessages(*page.isLoadingMessages);
  if (page.isLoadingMore) setIsLoadingMore(*page.isLoadingMore);
  if (page.hasMoreMessages) setHasMoreMessages(*page.hasMoreMessages);
}

void WebSocketChatService::showStoredMessages(const Messages& messages) {
  setMessages(messages);
  setHasMoreMessages(false);
}

void WebSocketChatService::addSessionTokens(qint64 input, qint64 output) {
  setSessionInputTokens(sessionInputTokens() + int(input));
  setSessionOutputTokens(sessionOutputTokens() + int(output));
}

void WebSocketChatService::resetSessionTokens() {
  setSessionInputTokens(0);
  setSessionOutputTokens(0);
}

void WebSocketChatService::dismissContextWarning() {
  setContextWarning(std::nullopt);
}

void WebSocketChatService::keepPendingActionCard(const QString& sessionId,
                                                 const ActionCardData& card) {
  ActionCards cards = pendingActionCards();
  cards.insert(sessionId, card);
  state_->setPendingActionCards(cards);
}

bool WebSocketChatService::dismissPendingActionCard(const QString& sessionId) {
  ActionCards cards = pendingActionCards();
  if (!cards.remove(sessionId)) return false;
  state_->setPendingActionCards(cards);
  return true;
}
