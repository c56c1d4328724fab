#include "app/AppServices.h"
#include "app/wiring/Chat.h"

#include "api/ParamPanelPush.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ToolDisplayTable.h"
#include "core/ConfigManager.h"
#include "state/AppState.h"

#include <QPointer>

#include <chrono>
#include <memory>

namespace Wiring {

namespace {

double seconds(std::chrono::milliseconds duration) {
  return double(duration.count()) / 1000.0;
}

// The engine's toasts, H5 preview panel, drafts and usage are the app state's.
class EngineAppState final : public ChatAppState {
 public:
  explicit EngineAppState(QPointer<AppState> state) : state_(std::move(state)) {}

  bool isSignedIn() const override { return state_ && state_->isAuthenticated(); }
  void warn(const QString& message, std::chrono::milliseconds duration) override {
    if (state_) state_->showBubble(message, BubbleColor::warning, seconds(duration));
  }
  void inform(const QString& message, std::chrono::milliseconds duration) override {
    if (state_) state_->showBubble(message, BubbleColor::info, seconds(duration));
  }
  void showH5Preview(const std::optional<H5PreviewInfo>& panel) override {
    if (state_) state_->setH5PreviewPanel(panel);
  }
  bool hasDraft(const QString& sessionId) const override {
    return state_ && state_->chatDrafts().contains(sessionId);
  }
  void keepDraft(const QString& sessionId, const QString& text) override {
    if (state_) state_->saveChatDraft(sessionId, text, {});
  }
  // The chat panel hears of a recovered draft through the app state.
  void recoverOfficeDraft(const QString& scope, const QString& sessionId, const QString& text,
                          const QList<MessageImage>& images) override {
    if (state_) state_->recoverOfficeDraft(scope, sessionId, text, images);
  }
  void refreshTodayUsage() override {
    if (state_) state_->fetchTodayUsage();
  }
  void showParamPanel(const ParamPanelPush& panel, const QString& sessionId) override {
    if (state_) state_->handleParamPanelPush(panel, sessionId);
  }

 private:
  QPointer<AppState> state_;
};

// Nothing is loaded or fetched once the table is gone.
class StateToolDisplay final : public AppStateToolDisplay {
 public:
  explicit StateToolDisplay(ToolDisplayTable& table) : table_(&table) {}
  void loadCached() override {
    if (table_) table_->loadCachedMapping();
  }
  void refresh() override {
    if (table_) table_->refreshRemoteMapping();
  }

 private:
  QPointer<ToolDisplayTable> table_;
};

void wireToolDisplay(AppServices& services) {
  services.state().toolDisplay().bind(std::make_shared<StateToolDisplay>(services.toolDisplay()));
}

void wireChatEngine(AppServices& services) {
  AppState& state = services.state();
  WebSocketChatService& engine = services.chatEngine();
  const QPointer<AppState> guardedState(&state);

  state.registerTenantReset(TenantResetSlot::WebSocketChatService, &engine);

  engine.appState().bind(std::make_shared<EngineAppState>(guardedState));
  QObject::connect(&engine, &WebSocketChatService::officeSendRecovered, &state,
                   &AppState::postOfficeSendRecovered);
}

}  // namespace

void wireChat(AppServices& services) {
  wireToolDisplay(services);
  wireChatEngine(services);
}

}  // namespace Wiring
