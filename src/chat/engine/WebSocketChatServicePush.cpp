#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/LocalActionDispatcher.h"
#include "chat/engine/PushDesk.h"
#include "chat/engine/SessionFolderAnswer.h"
#include "chat/engine/StreamApplier.h"
#include "chat/engine/ToolInvokeFrame.h"
#include "core/MainThreadCheck.h"

// The engine's entry points into the push connection, its frames and the agent's tool calls,
// which PushDesk serves; a tool call's outcome shown on its round's step is StreamApplier's.

void WebSocketChatService::connect() {
  push_->connect();
}

void WebSocketChatService::disconnectPush() {
  push_->disconnect();
}

void WebSocketChatService::handlePushMessage(const QString& text) {
  push_->handleMessage(text);
}

QStringList WebSocketChatService::clientCapabilities() {
  return push_->clientCapabilities();
}

void WebSocketChatService::fetchPendingTasks() {
  push_->fetchPendingTasks();
}

void WebSocketChatService::adoptPushedSessionId(const QString& sessionId) {
  push_->adoptPushedSessionId(sessionId);
}

void WebSocketChatService::openPushedH5Panel(const QString& url, const QString& title) {
  push_->openPushedH5Panel(url, title);
}

void WebSocketChatService::closePushedH5Panel() {
  push_->closePushedH5Panel();
}

void WebSocketChatService::handleToolInvoke(const QJsonObject& frame) {
  push_->handleToolInvoke(frame);
}

SessionFolderAnswer WebSocketChatService::resolveSessionFolder(const QString& sessionId) {
  return push_->resolveSessionFolder(sessionId);
}

void WebSocketChatService::setLocalActionDispatcher(
    std::shared_ptr<LocalActionDispatcher> dispatcher) {
  push_->setLocalActionDispatcher(std::move(dispatcher));
}

void WebSocketChatService::showLocalToolOutcome(const ToolInvokeFrame& call, const QString& reply) {
  stream_->showLocalToolOutcome(call, reply);
}
