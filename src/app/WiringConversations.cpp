#include "app/AppServices.h"
#include "app/Wiring.h"

#include "chat/engine/WebSocketChatService.h"
#include "chat/sessions/ConversationService.h"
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
  // A round the service finished while its stream was lost: the shown session's first page
  // holds its answer. One reload of it stands in until the conversations retry a load that
  // has not landed yet.
  hooks.reloadCurrentMessagesUntilLanded = [guardedList](const QString&, int) {
    if (guardedList) guardedList->reloadCurrentMessages();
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
  hooks.isLocalAgentSession = [find, guardedList](const QString& sessionId) {
    const Conversation* conversation = find(sessionId);
    if (!conversation) return false;
    const auto projectFolder = guardedList->hooks().projectFolder;
    return conversation->effectiveFolderPath(projectFolder).has_value() ||
           conversation->excelFilePath.has_value();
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
}

}  // namespace Wiring
