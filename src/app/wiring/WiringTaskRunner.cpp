#include "app/AppServices.h"
#include "app/wiring/Wiring.h"

#include "chat/engine/TaskPollingService.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "state/AppState.h"

#include <QPointer>

namespace Wiring {

void wireTaskRunner(AppServices& services) {
  const QPointer<TaskPollingService> runner(&services.taskRunner());
  const QPointer<AppState> state(&services.state());
  const QPointer<ConversationService> conversations(&services.conversations());

  AppStateHooks& stateHooks = services.state().hooks();
  stateHooks.startTaskRunner = [runner] {
    if (runner) runner->start();
  };
  stateHooks.stopTaskRunner = [runner] {
    if (runner) runner->stop();
  };
  WebSocketChatService& engine = services.chatEngine();
  QObject::connect(&engine, &WebSocketChatService::scheduledTaskArrived, runner.data(),
                   &TaskPollingService::runScheduledTask);
  QObject::connect(&engine, &WebSocketChatService::taskFrameArrived, runner.data(),
                   &TaskPollingService::executeReceivedTask);
  QObject::connect(&engine, &WebSocketChatService::feishuTaskFrameArrived, runner.data(),
                   &TaskPollingService::executeFeishuTask);

  TaskRunnerHooks& hooks = services.taskRunner().hooks();
  hooks.showBubble = [state](const QString& message, BubbleColor color, double seconds) {
    if (state) state->showBubble(message, color, seconds);
  };
  hooks.loadConversations = [conversations] {
    if (conversations) conversations->loadConversations();
  };
  hooks.boundFolder =
      [folders = &services.sessionFolders()](const QString& sessionId) -> std::optional<QString> {
    const std::optional<SessionScopeSeed> seed = folders->lookup(sessionId);
    if (!seed || seed->sessionFolder.isEmpty()) return std::nullopt;
    return seed->sessionFolder;
  };
}

}  // namespace Wiring
