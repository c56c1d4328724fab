// The side panel's page bridge: what pages in side-panel tabs may ask of the chat, the link
// router, the identity and the store, and the tab events the store sends back to them.
#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/URLSchemeRouter.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/WebSocketChatService.h"
#include "core/ConfigManager.h"
#include "core/KeychainManager.h"
#include "platform/BuildInfo.h"
#include "platform/DeploymentHostLists.h"
#include "state/AppState.h"
#include "web/sidepanel/SidePanelBridge.h"
#include "web/sidepanel/SidePanelChat.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QObject>
#include <QPointer>

namespace Wiring {

namespace {

class EngineSidePanelChat : public SidePanelChat {
 public:
  explicit EngineSidePanelChat(WebSocketChatService& engine) : engine_(engine) {}
  std::optional<QString> currentSessionId() override { return engine_.currentSessionId(); }
  bool isSessionBusy(const QString& id) override { return engine_.isSessionBusy(id); }
  bool isLocalAgentSession(const QString& id) override { return engine_.isLocalAgentSession(id); }
  void sendToLocalAgent(const QString& text) override { engine_.sendToLocalAgent(text, {}, false); }
  void sendToServerAgent(const QString& text) override {
    engine_.sendToServerAgent(text, {}, false);
  }

 private:
  WebSocketChatService& engine_;
};

class BridgePageEvents : public SidePanelPageEvents {
 public:
  explicit BridgePageEvents(SidePanelBridge& bridge) : bridge_(bridge) {}
  void sendPageEvent(const QString& tabId, const QString& event) override {
    bridge_.sendEvent(event, tabId);
  }
  void broadcastPageEvent(const QString& event) override { bridge_.broadcastEvent(event); }

 private:
  SidePanelBridge& bridge_;
};

}  // namespace

std::shared_ptr<SidePanelChat> sidePanelChat(AppServices& services) {
  return std::make_shared<EngineSidePanelChat>(services.chatEngine());
}

void wireSidePanelBridge(AppServices& services) {
  // The store is made by wireSidePanel, which runs first.
  connectSidePanelBridge(sidePanelBridge(services), SidePanelStore::shared());
}

SidePanelBridge& sidePanelBridge(AppServices& services) {
  return services.features().sidePanelBridge();
}

void connectSidePanelBridge(SidePanelBridge& bridge, SidePanelStore& store) {
  const QPointer<SidePanelStore> guarded(&store);
  store.pageEvents().bind(std::make_shared<BridgePageEvents>(bridge));
  SidePanelBridgeEnvironment& env = bridge.environment();
  env.closeTab = [guarded](const PanelOwner& owner, const QString& tabId) {
    if (guarded) guarded->closeTab(owner, tabId);
  };
  env.setTabTitle = [guarded](const PanelOwner& owner, const QString& tabId, const QString& title) {
    if (!guarded) return;
    guarded->syncTenant();
    const auto state = guarded->states().constFind(owner);
    if (state == guarded->states().cend()) return;
    const SidePanelTab* tab = state->tab(tabId);
    if (!tab || tab->title == title) return;
    guarded->mutate(owner, [&](SidePanelState& changed, SidePanelClock&) {
      // By index: the list detaches on its first write, which moves its elements.
      const SidePanelTab* target = changed.tab(tabId);
      const qsizetype index = target ? target - changed.tabs.constData() : -1;
      if (index >= 0) changed.tabs[index].title = title;
    });
  };
}

}  // namespace Wiring
