#include "app/AppServices.h"
#include "app/ShellConfirmation.h"
#include "app/wiring/Chat.h"
#include "app/wiring/StateBubbles.h"

#include "chat/engine/ChatEngine.h"
#include "chat/engine/TaskPollingService.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "state/AppState.h"

#include <QPointer>

namespace Wiring {

namespace {

// The conversation service's questions to the app state.
class ConversationAppState final : public StateBubbles<SessionAppState> {
 public:
  using StateBubbles::StateBubbles;

  void setActiveScope(const std::optional<QString>& containerId,
                      const std::optional<QString>& agentId) override {
    if (!state_) return;
    state_->setActiveContainerId(containerId);
    state_->setActiveAgentId(agentId);
  }
  void closeProjectsAndExperts() override {
    if (state_) state_->closeProjectsAndExperts();
  }
  void dropForcedSkillUnlessFor(const QString& sessionId) override {
    if (!state_) return;
    const auto& skill = state_->pendingForcedSkill();
    if (skill && skill->sessionId != sessionId) state_->setPendingForcedSkill(std::nullopt);
  }
  std::optional<ThirdPanel> thirdPanel() const override {
    return state_ ? std::optional(state_->thirdPanel()) : std::nullopt;
  }
  void setThirdPanel(const ThirdPanel& panel) override {
    if (state_) state_->setThirdPanel(panel);
  }
  std::optional<H5PreviewInfo> h5PreviewPanel() const override {
    return state_ ? state_->h5PreviewPanel() : std::nullopt;
  }
  void setH5PreviewPanel(const std::optional<H5PreviewInfo>& panel) override {
    if (state_) state_->setH5PreviewPanel(panel);
  }
};

// Projects answer the conversation service with their folders and reload for another tenant.
class ConversationProjects final : public SessionProjects {
 public:
  explicit ConversationProjects(ContainerService& projects) : projects_(&projects) {}

  std::optional<QString> projectFolder(const QString& containerId) const override {
    if (!projects_) return std::nullopt;
    for (const ProjectContainer& project : projects_->projects())
      if (project.id == containerId) return project.folderPath;
    return std::nullopt;
  }
  void reloadForTenantChange() override {
    if (!projects_) return;
    projects_->resetForTenantChange();
    projects_->loadProjects();
  }

 private:
  QPointer<ContainerService> projects_;
};

// The project container service's questions to the app state.
class ContainerAppStateAdapter final : public StateBubbles<ContainerAppState> {
 public:
  using StateBubbles::StateBubbles;

  void openProject(const QString& projectId) override {
    if (state_) state_->setOpenedProjectId(projectId);
  }
};

// The conversation service makes a project's first session and reloads the list for it.
class ContainerConversationsAdapter final : public ContainerConversations {
 public:
  explicit ContainerConversationsAdapter(ConversationService& list) : list_(&list) {}

  void createConversation(const QString& containerId, CreateCompletion completion) override {
    if (!list_) return completion(std::nullopt);
    list_->createConversation(containerId, std::nullopt, std::move(completion));
  }
  void loadConversations() override {
    if (list_) list_->loadConversations();
  }

 private:
  QPointer<ConversationService> list_;
};

// The engine's questions about sessions: the listed conversations answer them, and a tool call's
// folder is the registry's entry, seeded from the listed conversation, else its project's.
class EngineSessions final : public ChatSessionDirectory {
 public:
  EngineSessions(QPointer<ConversationService> list, SessionFolderRegistry& registry)
      : list_(std::move(list)), registry_(registry) {}

  std::optional<QString> containerId(const QString& sessionId) const override {
    const Conversation* conversation = find(sessionId);
    return conversation ? conversation->containerId : std::nullopt;
  }
  // A session's folder is its own, else its project's; a spreadsheet session has a file path.
  std::optional<LocalSessionBinding> localBinding(const QString& sessionId) const override {
    const Conversation* conversation = find(sessionId);
    if (!conversation) return std::nullopt;
    return LocalSessionBinding{
        .folderPath = list_->folderOf(*conversation),
        .excelFilePath = list_->workbookOf(*conversation).value_or(QString())};
  }
  std::optional<SessionFolderEntry> seededFolder(const QString& sessionId) override {
    if (const Conversation* conversation = find(sessionId))
      registry_.seed(sessionId, conversation->containerId, conversation->folderPath);
    const std::optional<SessionScopeSeed> seed = registry_.lookup(sessionId);
    if (!seed) return std::nullopt;
    return SessionFolderEntry{.containerId = seed->containerId, .folder = seed->sessionFolder};
  }
  std::optional<QString> projectFolder(const QString& containerId) const override {
    return list_ ? list_->projects()->projectFolder(containerId) : std::nullopt;
  }
  std::optional<QString> folderRefusal(const QString& folder) const override {
    const LocalFolderRecord::Verdict verdict = registry_.localFolders().verdict(folder);
    if (verdict.usable()) return std::nullopt;
    return verdict.reason;
  }
  qsizetype folderEntryCount() const override { return registry_.count(); }
  qsizetype conversationCount() const override {
    return list_ ? list_->conversations().size() : qsizetype(0);
  }
  std::optional<QString> creditedModel(const QString& sessionId) const override {
    return list_ ? std::optional(list_->modelForSession(sessionId)) : std::nullopt;
  }
  void forgetSessionModel(const QString& sessionId) override {
    if (list_) list_->clearSessionModel(sessionId);
  }
  void refreshPlaceholderTitle(const QString& sessionId, const QString& firstUserText) override {
    if (list_) list_->refreshTitleIfPlaceholder(sessionId, firstUserText);
  }
  void reloadShownMessages() override {
    if (list_) list_->reloadCurrentMessages();
  }
  // A round the service finished while its stream was lost: the shown session's first page
  // holds its answer, reloaded until it has landed.
  void reloadShownMessagesUntilLanded(const QString& sessionId, int attempt) override {
    if (list_) list_->reloadLandedRound(sessionId, attempt);
  }

 private:
  const Conversation* find(const QString& sessionId) const {
    if (!list_) return nullptr;
    for (const Conversation& conversation : list_->conversations())
      if (conversation.id == sessionId) return &conversation;
    return nullptr;
  }

  QPointer<ConversationService> list_;
  SessionFolderRegistry& registry_;
};

// A folder the service named for a session is used only after the user's yes, asked over the
// main window.
class FolderConsentQuestion final : public SessionFolderConsent {
 public:
  explicit FolderConsentQuestion(const ConfirmAsker& asker) : asker_(asker) {}
  void askToUse(const QString& folder, std::function<void(bool)> answer) override {
    askToConfirm(asker_,
                 Confirmation{.title = QStringLiteral("使用本机文件夹"),
                              .text = LocalFolderRecord::consentQuestion(folder),
                              .acceptLabel = QStringLiteral("允许"),
                              .cancelLabel = QStringLiteral("不允许"),
                              .detail = folder},
                 std::move(answer));
  }

 private:
  // The app's asker, set by the shell's wiring, read at each question.
  const ConfirmAsker& asker_;
};

// The engine and the conversation service ask each other about sessions.
void wireConversationEngine(ConversationService& conversations, SessionFolderRegistry& registry,
                            WebSocketChatService& engine) {
  const QPointer<ConversationService> guardedList(&conversations);

  engine.sessions().bind(std::make_shared<EngineSessions>(guardedList, registry));
  QObject::connect(&engine, &WebSocketChatService::conversationsOutdated, &conversations,
                   &ConversationService::loadConversations);
  QObject::connect(&engine, &WebSocketChatService::sessionMessagesUpdated, &conversations,
                   &ConversationService::refreshTail);
}

// Projects: their folders answer the conversation service, the tenant reset reloads them, and
// a project's first session is made by the conversation service.
// The app state's calls at sign-in, sign-out and tenant switch into the task runner, the
// conversation list and the push connection; nothing happens in a service that is gone.
class StateSessions final : public AppStateSessions {
 public:
  StateSessions(TaskPollingService& runner, ConversationService& conversations,
                WebSocketChatService& engine)
      : runner_(&runner), conversations_(&conversations), engine_(&engine) {}
  void startTaskRunner() override {
    if (runner_) runner_->start();
  }
  void stopTaskRunner() override {
    if (runner_) runner_->stop();
  }
  void loadConversations() override {
    if (conversations_) conversations_->loadConversations();
  }
  void revokeConversations() override {
    if (conversations_) conversations_->handleAuthRevoked();
  }
  void connectChat() override {
    if (engine_) engine_->connect();
  }

 private:
  QPointer<TaskPollingService> runner_;
  QPointer<ConversationService> conversations_;
  QPointer<WebSocketChatService> engine_;
};

void wireContainers(ContainerService& containers, ConversationService& conversations,
                    AppState& state) {
  conversations.projects().bind(std::make_shared<ConversationProjects>(containers));
  containers.appState().bind(std::make_shared<ContainerAppStateAdapter>(state));
  containers.conversations().bind(std::make_shared<ContainerConversationsAdapter>(conversations));
}

}  // namespace

void wireConversations(AppServices& services) {
  AppState& state = services.state();
  ConversationService& conversations = services.conversations();

  state.registerTenantReset(TenantResetSlot::ConversationService, &conversations);
  state.sessions().bind(
      std::make_shared<StateSessions>(services.taskRunner(), conversations, services.chatEngine()));
  conversations.appState().bind(std::make_shared<ConversationAppState>(state));
  conversations.folderConsent().bind(
      std::make_shared<FolderConsentQuestion>(services.confirmAsker()));
  wireConversationEngine(conversations, services.sessionFolders(), services.chatEngine());
  wireContainers(services.containers(), conversations, state);
}

}  // namespace Wiring
