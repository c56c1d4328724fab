#include "app/AppServices.h"
#include "app/wiring/Chat.h"
#include "app/wiring/StateBubbles.h"

#include "chat/engine/ChatEngine.h"
#include "chat/engine/TaskPollingService.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "state/AppState.h"

#include <QPointer>

namespace Wiring {

namespace {

// The task runner's toasts go to the app state.
using TaskRunnerToasts = StateBubbles<TaskRunnerAppState>;

// A session's bound folder is the registry's entry for it.
class TaskRunnerFolders final : public TaskRunnerSessionFolders {
 public:
  explicit TaskRunnerFolders(SessionFolderRegistry& registry) : registry_(registry) {}

  std::optional<QString> boundFolder(const QString& sessionId) const override {
    const std::optional<SessionScopeSeed> seed = registry_.lookup(sessionId);
    if (!seed || seed->sessionFolder.isEmpty()) return std::nullopt;
    return seed->sessionFolder;
  }

 private:
  SessionFolderRegistry& registry_;
};

}  // namespace

void wireTaskRunner(AppServices& services) {
  const QPointer<TaskPollingService> runner(&services.taskRunner());

  WebSocketChatService& engine = services.chatEngine();
  QObject::connect(&engine, &WebSocketChatService::scheduledTaskArrived, runner.data(),
                   &TaskPollingService::runScheduledTask);
  QObject::connect(&engine, &WebSocketChatService::taskFrameArrived, runner.data(),
                   &TaskPollingService::executeReceivedTask);
  QObject::connect(&engine, &WebSocketChatService::feishuTaskFrameArrived, runner.data(),
                   &TaskPollingService::executeFeishuTask);

  runner->appState().bind(std::make_shared<TaskRunnerToasts>(services.state()));
  runner->sessionFolders().bind(std::make_shared<TaskRunnerFolders>(services.sessionFolders()));
  QObject::connect(runner.data(), &TaskPollingService::conversationsOutdated,
                   &services.conversations(), &ConversationService::loadConversations);
}

}  // namespace Wiring
