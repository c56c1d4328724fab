#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/LocalActionDispatcher.h"
#include "chat/engine/ScheduledTaskFolders.h"
#include "chat/engine/SessionFolderAnswer.h"
#include "core/MainThreadCheck.h"
#include "platform/SettingsStore.h"

// The engine's entry points into the push connection, which PushDesk serves with its frames
// and the agent's tool calls; a tool call's outcome shown on its round's step is StreamApplier's.

void WebSocketChatService::connect() {
  state_->push.connect();
}

bool WebSocketChatService::State::sidePanelContainerSetting() const {
  return engine.env_.settings.value(QStringLiteral("side_panel_container"), true).toBool();
}

std::optional<QString> WebSocketChatService::State::scheduledTaskFolder(
    const QString& sessionId) const {
  if (!engine.env_.taskFolders) return std::nullopt;
  return engine.env_.taskFolders->folder(sessionId);
}
