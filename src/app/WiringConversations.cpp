#include "app/AppServices.h"
#include "app/Wiring.h"

#include "chat/engine/WebSocketChatService.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "state/AppState.h"

#include <QPointer>

namespace Wiring {

namespace {

// The conversation service's questions to the app state.
void wireConversationState(ConversationService& conversations, AppState& state) {
  const QPointer<AppState> guarded(&state);
  ConversationHooks& hooks = conversations.hooks();
  hooks.showBubble = [guarded](const QString& message, BubbleColor color, double seconds) {
    if (guarded) guarded->showBubble(message, color, seconds);
  };
  hooks.setActiveScope = [guarded](const std::optional<QString>& containerId,
                                   const std::optional<QString>& agentId) {
    if (!guarded) return;
    guarded->setActiveContainerId(containerId);
    guarded->setActiveAgentId(agentId);
  };
  hooks.closeProjectsAndExperts = [guarded] {
    if (guarded) guarded->closeProjectsAndExperts();
  };
  hooks.dropForcedSkillUnlessFor = [guarded](const QString& sessionId) {
    if (!guarded) return;
    const auto& skill = guarded->pendingForcedSkill();
    if (skill && skill->sessionId != sessionId) guarded->setPendingForcedSkill(std::nullopt);
  };
  hooks.thirdPanel = [guarded] { return guarded ? guarded->thirdPanel() : ThirdPanel{}; };
  hooks.setThirdPanel = [guarded](const ThirdPanel& panel) {
    if (guarded) guarded->setThirdPanel(panel);
  };
  hooks.h5PreviewPanel = [guarded]() -> std::optional<H5PreviewInfo> {
    return guarded ? guarded->h5PreviewPanel() : std::nullopt;
  };
  hooks.setH5PreviewPanel = [guarded](const std::optional<H5PreviewInfo>& panel) {
    if (guarded) guarded->setH5PreviewPanel(panel);
  };
}

// The engine and the conversation service ask each other about sessions.
void wireConversationEngine(ConversationService& conversations, WebSocketChatService& engine) {
  const QPointer<ConversationService> guardedList(&conversations);
  const QPointer<WebSocketChatService> guardedEngine(&engine);
  conversations.hooks().refreshCurrentStream = [guardedEngine] {
    if (guardedEngine) guardedEngine->refreshCurrentStream();
  };

  ChatEngineHooks& hooks = engine.hooks();
  hooks.loadConversations = [guardedList] {
    if (guardedList) guardedList->loadConversations();
  };
  hooks.reloadCurrentMessages = [guardedList] {
    if (guardedList) guardedList->reloadCurrentMessages();
  };
  hooks.modelForSession = [guardedList](const QString& sessionId) {
    return guardedList ? guardedList->modelForSession(sessionId) : QString();
  };
  hooks.clearSessionModel = [guardedList](const QString& sessionId) {
    if (guardedList) guardedList->clearSessionModel(sessionId);
  };
  hooks.refreshTitleIfUntitled = [guardedList](const QString& sessionId, const QString& text) {
    if (guardedList) guardedList->refreshTitleIfPlaceholder(sessionId, text);
  };
  hooks.refreshSessionTail = [guardedList](const QString& sessionId) {
    if (guardedList) guardedList->refreshTail(sessionId);
  };
  // A round the service finished while its stream was lost: the shown session's first page
  // holds its answer, reloaded until it has landed.
  hooks.reloadCurrentMessagesUntilLanded = [guardedList](const QString& sessionId, int attempt) {
    if (guardedList) guardedList->reloadLandedRound(sessionId, attempt);
  };
  const auto find = [guardedList](const QString& sessionId) -> const Conversation* {
    if (!guardedList) return nullptr;
    for (const Conversation& conversation : guardedList->conversations())
      if (conversation.id == sessionId) return &conversation;
    return nullptr;
  };
  hooks.conversationContainerId = [find](const QString& sessionId) -> std::optional<QString> {
    const Conversation* conversation = find(sessionId);
    return conversation ? conversation->containerId : std::nullopt;
  };
  // A session's folder is its own, else its project's; a spreadsheet session has a file path.
  hooks.localSessionBinding =
      [find, guardedList](const QString& sessionId) -> std::optional<LocalSessionBinding> {
    const Conversation* conversation = find(sessionId);
    if (!conversation) return std::nullopt;
    return LocalSessionBinding{
        .folderPath = conversation->effectiveFolderPath(guardedList->hooks().projectFolder),
        .excelFilePath = conversation->excelFilePath.value_or(QString())};
  };
}

// Projects: their folders answer the conversation service, the tenant reset reloads them, and
// a project's first session is made by the conversation service.
void wireContainers(ContainerService& containers, ConversationService& conversations,
                    AppState& state) {
  const QPointer<ContainerService> guardedProjects(&containers);
  const QPointer<ConversationService> guardedList(&conversations);
  const QPointer<AppState> guardedState(&state);
  conversations.hooks().projectFolder =
      [guardedProjects](const QString& containerId) -> std::optional<QString> {
    if (!guardedProjects) return std::nullopt;
    for (const ProjectContainer& project : guardedProjects->projects())
      if (project.id == containerId) return project.folderPath;
    return std::nullopt;
  };
  conversations.hooks().resetProjects = [guardedProjects] {
    if (!guardedProjects) return;
    guardedProjects->resetForTenantChange();
    guardedProjects->loadProjects();
  };

  ContainerHooks& hooks = containers.hooks();
  hooks.showBubble = [guardedState](const QString& message, BubbleColor color, double seconds) {
    if (guardedState) guardedState->showBubble(message, color, seconds);
  };
  hooks.openProject = [guardedState](const QString& projectId) {
    if (guardedState) guardedState->setOpenedProjectId(projectId);
  };
  hooks.createConversation = [guardedList](const QString& containerId,
                                           ContainerHooks::CreateCompletion completion) {
    if (!guardedList) return completion(std::nullopt);
    guardedList->createConversation(containerId, std::nullopt, std::move(completion));
  };
  hooks.loadConversations = [guardedList] {
    if (guardedList) guardedList->loadConversations();
  };
}

// A tool call's folder: the registry seeded from the listed conversation, then the project's
// folder when the session has none of its own.
void wireToolCallFolders(ConversationService& conversations, SessionFolderRegistry& registry,
                         WebSocketChatService& engine) {
  const QPointer<ConversationService> guardedList(&conversations);
  ChatEngineHooks& hooks = engine.hooks();
  hooks.seededSessionFolder =
      [guardedList, &registry](const QString& sessionId) -> std::optional<SessionFolderEntry> {
    if (guardedList) {
      for (const Conversation& conversation : guardedList->conversations()) {
        if (conversation.id != sessionId) continue;
        registry.seed(sessionId, conversation.containerId, conversation.folderPath);
        break;
      }
    }
    const std::optional<SessionScopeSeed> seed = registry.lookup(sessionId);
    if (!seed) return std::nullopt;
    return SessionFolderEntry{.containerId = seed->containerId, .folder = seed->sessionFolder};
  };
  hooks.projectFolder = [guardedList](const QString& containerId) -> std::optional<QString> {
    if (!guardedList || !guardedList->hooks().projectFolder) return std::nullopt;
    return guardedList->hooks().projectFolder(containerId);
  };
  hooks.sessionFolderEntryCount = [&registry] { return registry.count(); };
  hooks.conversationCount = [guardedList] {
    return guardedList ? guardedList->conversations().size() : qsizetype(0);
  };
}

}  // namespace

void wireConversations(AppServices& services) {
  AppState& state = services.state();
  ConversationService& conversations = services.conversations();
  const QPointer<ConversationService> guarded(&conversations);

  state.registerTenantReset(TenantResetSlot::ConversationService, &conversations);
  state.hooks().loadConversations = [guarded] {
    if (guarded) guarded->loadConversations();
  };
  state.hooks().conversationsAuthRevoked = [guarded] {
    if (guarded) guarded->handleAuthRevoked();
  };
  wireConversationState(conversations, state);
  wireConversationEngine(conversations, services.chatEngine());
  wireContainers(services.containers(), conversations, state);
  wireToolCallFolders(conversations, services.sessionFolders(), services.chatEngine());
}

}  // namespace Wiring
