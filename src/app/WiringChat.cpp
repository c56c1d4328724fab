#include "app/AppServices.h"
#include "app/Wiring.h"

#include "api/ParamPanelPush.h"
#include "chat/engine/ToolDisplayTable.h"
#include "chat/engine/WebSocketChatService.h"
#include "core/ConfigManager.h"
#include "state/AppState.h"

#include <QPointer>

namespace Wiring {

namespace {

void wireToolDisplay(AppServices& services) {
  // Nothing is loaded or fetched once the table is gone.
  AppStateHooks& hooks = services.state().hooks();
  const QPointer<ToolDisplayTable> toolDisplay(&services.toolDisplay());
  hooks.loadCachedToolDisplay = [toolDisplay] {
    if (toolDisplay) toolDisplay->loadCachedMapping();
  };
  hooks.refreshToolDisplay = [toolDisplay] {
    if (toolDisplay) toolDisplay->refreshRemoteMapping();
  };
}

void wireChatEngine(AppServices& services) {
  AppState& state = services.state();
  WebSocketChatService& engine = services.chatEngine();
  const QPointer<WebSocketChatService> guardedEngine(&engine);
  const QPointer<AppState> guardedState(&state);

  state.registerTenantReset(TenantResetSlot::WebSocketChatService, &engine);
  state.hooks().connectChat = [guardedEngine] {
    if (guardedEngine) guardedEngine->connect();
  };

  ChatEngineHooks& hooks = engine.hooks();
  hooks.isSignedIn = [guardedState] { return guardedState && guardedState->isAuthenticated(); };
  hooks.showWarning = [guardedState](const QString& message) {
    if (guardedState) guardedState->showBubble(message, BubbleColor::warning, 3);
  };
  hooks.showTimedWarning = [guardedState](const QString& message,
                                          std::chrono::milliseconds duration) {
    if (guardedState)
      guardedState->showBubble(message, BubbleColor::warning, double(duration.count()) / 1000.0);
  };
  hooks.fetchTodayUsage = [guardedState] {
    if (guardedState) guardedState->fetchTodayUsage();
  };
  hooks.handleParamPanelPush = [guardedState](const ParamPanelPush& panel,
                                              const QString& sessionId) {
    if (guardedState) guardedState->handleParamPanelPush(panel, sessionId);
  };
  hooks.setH5PreviewPanel = [guardedState](const std::optional<H5PreviewInfo>& panel) {
    if (guardedState) guardedState->setH5PreviewPanel(panel);
  };

  // Turns the engine sends again itself (a prepared office turn, a confirmation's
  // continuation) go through its send pipeline, to the agent they were addressed to.
  hooks.sendPreparedTurn = [guardedEngine](const QString& text,
                                           const QList<MessageAttachment>& attachments,
                                           bool toLocalAgent) {
    if (!guardedEngine) return;
    if (toLocalAgent) {
      guardedEngine->sendToLocalAgent(text, attachments, true);
    } else {
      guardedEngine->sendToServerAgent(text, attachments, true);
    }
  };
  hooks.sendUserTurn = [guardedEngine](const QString& text, bool toLocalAgent) {
    if (!guardedEngine) return;
    if (toLocalAgent) {
      guardedEngine->sendToLocalAgent(text, {}, false);
    } else {
      guardedEngine->sendToServerAgent(text, {}, false);
    }
  };
  // The office tool ships beside the program; the register frame announces it when it is there.
  hooks.officeToolAvailable = [] { return WebSocketChatService::officeToolURL().has_value(); };

  // Unsent office-aware turns go back to the app state's draft recovery, and the chat panel
  // hears of them through the app state.
  hooks.officeAccountScope = [config = &services.config()] {
    const auto orLocal = [](const std::optional<QString>& value) {
      return value && !value->isEmpty() ? *value : QStringLiteral("local");
    };
    return orLocal(config->tenantCode()) + QLatin1Char('\n') + orLocal(config->userUnionId());
  };
  hooks.addOfficeDraftRecovery = [guardedState](const QString& scope, const QString& sessionId,
                                                const QString& text,
                                                const QList<MessageImage>& images) {
    if (guardedState) guardedState->recoverOfficeDraft(scope, sessionId, text, images);
  };
  QObject::connect(&engine, &WebSocketChatService::officeSendRecovered, &state,
                   &AppState::postOfficeSendRecovered);

  // Turns and the settlement of rounds: timed toasts, and the drafts that take back a text
  // the service refused while the user was in another session.
  const auto seconds = [](std::chrono::milliseconds duration) {
    return double(duration.count()) / 1000.0;
  };
  hooks.showTimedWarning = [guardedState, seconds](const QString& message,
                                                   std::chrono::milliseconds duration) {
    if (guardedState) guardedState->showBubble(message, BubbleColor::warning, seconds(duration));
  };
  hooks.showTimedNotice = [guardedState, seconds](const QString& message,
                                                  std::chrono::milliseconds duration) {
    if (guardedState) guardedState->showBubble(message, BubbleColor::info, seconds(duration));
  };
  hooks.hasChatDraft = [guardedState](const QString& sessionId) {
    return guardedState && guardedState->chatDrafts().contains(sessionId);
  };
  hooks.saveChatDraft = [guardedState](const QString& sessionId, const QString& text) {
    if (guardedState) guardedState->saveChatDraft(sessionId, text, {});
  };
}

}  // namespace

void wireChat(AppServices& services) {
  wireToolDisplay(services);
  wireChatEngine(services);
}

}  // namespace Wiring
