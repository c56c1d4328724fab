#include "app/AppServices.h"
#include "app/ShellHooks.h"
#include "app/Wiring.h"

#include "agent/server/NativeAPIServer.h"
#include "agent/server/NativeActionDispatcher.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"

#include <memory>

namespace Wiring {

void wireAgent(AppServices& services) {
  const std::shared_ptr<NativeActionDispatcher>& actions = services.localActions();
  services.chatEngine().setLocalActionDispatcher(actions);

  // The folder the agent may touch follows the shown session and a new project's session.
  const std::weak_ptr<NativeActionDispatcher> weakActions = actions;
  const auto authorize = [weakActions](const std::optional<QString>& folder) {
    if (const auto dispatcher = weakActions.lock()) dispatcher->setAuthorizedFolder(folder);
  };
  services.conversations().hooks().setAuthorizedFolder = authorize;
  services.containers().hooks().setAuthorizedFolder = authorize;

  NativeAPIServer* server = &services.actionServer();
  ShellHooks& shell = services.shellHooks();
  shell.startNativeAPIServer = [server] { server->start(); };
  shell.stopNativeAPIServer = [server] { server->stop(); };
}

}  // namespace Wiring
