#include "chat/engine/WebSocketChatService.h"

// The engine's entry points into the stream events, which StreamApplier applies.

void WebSocketChatService::handleSSEEvent(const QJsonObject& event, const QString& msgId,
                                          const QString& sessionId) {
  state_->stream.handleSSEEvent(event, msgId, sessionId);
}
