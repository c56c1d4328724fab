#include "app/AppServices.h"
#include "app/Wiring.h"

#include "chat/engine/ToolDisplayTable.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/list/ChatMessagesScrollView.h"
#include "chat/sessions/ConversationService.h"
#include "platform/SystemAppearance.h"
#include "state/AppState.h"
#include "workspace/projects/ProjectSnapshotService.h"

#include <QPointer>

namespace Wiring {

QWidget* makeMessageList(AppServices& services) {
  AppState& state = services.state();
  const QPointer<AppState> guardedState(&state);
  const QPointer<ToolDisplayTable> toolDisplay(&services.toolDisplay());
  const ChatRowContext context{
      .theme = services.theme(),
      .appearance = SystemAppearance::shared(),
      .renderCache = services.markdownCache(),
      .toolDisplay =
          [toolDisplay](const QString& toolName) {
            return toolDisplay ? toolDisplay->forTool(toolName) : ToolDisplay::fallback();
          },
      .engine = &services.chatEngine(),
      .snapshots = &ProjectSnapshotService::shared(),
      .openFilePreview =
          [guardedState](const QString& path) {
            if (guardedState) guardedState->openFilePreview(path);
          },
  };
  ChatRowParts parts;
  parts.userName = [guardedState] {
    return guardedState ? guardedState->userName() : std::nullopt;
  };
  auto* list = new ChatMessagesScrollView(services.chatEngine(), context, std::move(parts));
  const QPointer<ConversationService> conversations(&services.conversations());
  list->setLoadOlder([conversations] {
    if (conversations) conversations->loadMoreMessages();
  });
  list->setActiveAgentId(state.activeAgentId());
  QObject::connect(&state, &AppState::activeAgentIdChanged, list,
                   [list, guardedState] { list->setActiveAgentId(guardedState->activeAgentId()); });
  return list;
}

}  // namespace Wiring
