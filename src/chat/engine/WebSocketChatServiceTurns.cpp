#include "chat/engine/WebSocketChatService.h"

void WebSocketChatService::stop() {}

bool WebSocketChatService::isSessionBusy(const QString& sessionId) {
  return sessionStreams.contains(sessionId);
}

void WebSocketChatService::reconcileStaleStream(const QString&) {}

void WebSocketChatService::settleRound(const QString&, const std::optional<QString>&) {}

void WebSocketChatService::sweepOrphanBubbles(const QString&) {}

void WebSocketChatService::forceStopStreaming(const QString&, const QString&, const QString&) {}
