#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/ActionScope.h"
#include "chat/engine/LocalActionDispatcher.h"
#include "chat/engine/LocalToolOutcome.h"
#include "chat/engine/PushDesk.h"
#include "chat/engine/SessionFolderAnswer.h"
#include "chat/engine/StreamEventTarget.h"
#include "chat/engine/ToolInvokeFrame.h"
#include "core/MainThreadCheck.h"

// The engine's entry points into the push connection, its frames and the agent's tool calls,
// which PushDesk serves; here also a tool call's outcome shown on its round's step.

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

void WebSocketChatService::showLocalToolOutcome(const ToolInvokeFrame& call, const QString& reply) {
  const QString sessionId = ActionScope::trimBlanks(call.sessionId);
  // A scheduled task's call has no round on screen.
  const auto stream = rounds_.streams().constFind(sessionId);
  if (stream == rounds_.streams().cend()) return;
  const LocalToolOutcome outcome = LocalToolOutcome::fromReply(reply);
  const bool shown = currentSessionId() == sessionId;
  Messages list = shown ? messages() : caches_.messages().value(sessionId);
  Steps steps = shown ? currentThinkingSteps() : caches_.backgroundSteps().value(sessionId);
  StreamEventTarget target = streamTarget(stream->msgId, sessionId, shown, list, steps);
  publishBeforeEvent(target);
  applyLocalToolOutcome(target, call.toolInput, outcome);
  if (shown) {
    setMessages(list);
    setCurrentThinkingSteps(steps);
  } else {
    caches_.keepMessages(sessionId, list);
    caches_.keepBackgroundSteps(sessionId, steps);
  }
}
