#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/LocalActionDispatcher.h"
#include "chat/engine/SessionFolderAnswer.h"
#include "chat/engine/ToolInvokeFrame.h"
#include "core/MainThreadCheck.h"

// The engine's entry points into the push connection, its frames and the agent's tool calls,
// which PushDesk serves; a tool call's outcome shown on its round's step is StreamApplier's.

void WebSocketChatService::connect() {
  state_->push.connect();
}

void WebSocketChatService::handlePushMessage(const QString& text) {
  state_->push.handleMessage(text);
}

QStringList WebSocketChatService::clientCapabilities() {
  return state_->push.clientCapabilities();
}

void WebSocketChatService::fetchPendingTasks() {
  state_->push.fetchPendingTasks();
}

void WebSocketChatService::handleToolInvoke(const QJsonObject& frame) {
  state_->push.handleToolInvoke(frame);
}

SessionFolderAnswer WebSocketChatService::resolveSessionFolder(const QString& sessionId) {
  return state_->push.resolveSessionFolder(sessionId);
}

void WebSocketChatService::showLocalToolOutcome(const ToolInvokeFrame& call, const QString& reply) {
  state_->stream.showLocalToolOutcome(call, reply);
}
