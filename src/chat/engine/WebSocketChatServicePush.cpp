#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/LocalActionDispatcher.h"
#include "chat/engine/SessionFolderAnswer.h"
#include "chat/engine/ToolInvokeFrame.h"
#include "core/MainThreadCheck.h"

// The engine's entry points into the push connection, which PushDesk serves with its frames
// and the agent's tool calls; a tool call's outcome shown on its round's step is StreamApplier's.

void WebSocketChatService::connect() {
  state_->push.connect();
}

void WebSocketChatService::State::showLocalToolOutcome(const ToolInvokeFrame& call,
                                                       const QString& reply) {
  stream.showLocalToolOutcome(call, reply);
}
