#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/StreamApplier.h"

// The engine's entry points into the stream events, which StreamApplier applies.

void WebSocketChatService::handleSSEEvent(const QJsonObject& event, const QString& msgId,
                                          const QString& sessionId) {
  stream_->handleSSEEvent(event, msgId, sessionId);
}

void WebSocketChatService::applyPushedStreamFrame(const QJsonObject& frame, const QString& msgId) {
  stream_->applyPushedStreamFrame(frame, msgId);
}

void WebSocketChatService::settleLateRunningSteps(const QString& msgId, const QString& sessionId,
                                                  const QString& reason) {
  stream_->settleLateRunningSteps(msgId, sessionId, reason);
}
