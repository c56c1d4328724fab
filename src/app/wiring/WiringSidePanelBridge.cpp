// The side panel's page bridge: what pages in side-panel tabs may ask of the chat, the link
// router, the identity and the store, and the tab events the store sends back to them.
#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/URLSchemeRouter.h"
#include "app/wiring/SidePanel.h"
#include "app/wiring/StateBubbles.h"
#include "chat/engine/ChatEngine.h"
#include "core/ConfigManager.h"
#include "core/KeychainManager.h"
#include "platform/BuildInfo.h"
#include "platform/DeploymentHostLists.h"
#include "state/AppState.h"
#include "web/host/SidePanelChat.h"
#include "web/sidepanel/SidePanelBridge.h"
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

using StateBridgeToasts = StateBubbles<SidePanelBridgeToasts>;

class RouterBridgeLinks : public SidePanelBridgeLinks {
 public:
  explicit RouterBridgeLinks(URLSchemeRouter& router) : router_(router) {}
  void routeLink(const QUrl& link) override { router_.handle(link); }

 private:
  URLSchemeRouter& router_;
};

class StoreBridgeTabs : public SidePanelBridgeTabs {
 public:
  explicit StoreBridgeTabs(SidePanelStore& store) : store_(&store) {}
  void closeTab(const PanelOwner& owner, const QString& tabId) override {
    if (store_) store_->closeTab(owner, tabId);
  }
  void setTabTitle(const PanelOwner& owner, const QString& tabId, const QString& title) override {
    if (!store_) return;
    store_->syncTenant();
    const auto state = store_->states().constFind(owner);
    if (state == store_->states().cend()) return;
    const SidePanelTab* tab = state->tab(tabId);
    if (!tab || tab->title == title) return;
    store_->mutate(owner, [&](SidePanelState& changed, SidePanelClock&) {
      // By index: the list detaches on its first write, which moves its elements.
      const SidePanelTab* target = changed.tab(tabId);
      const qsizetype index = target ? target - changed.tabs.constData() : -1;
      if (index >= 0) changed.tabs[index].title = title;
    });
  }

 private:
  QPointer<SidePanelStore> store_;
};

}  // namespace

std::shared_ptr<SidePanelChat> sidePanelChat(AppServices& services) {
  return std::make_shared<EngineSidePanelChat>(services.chatEngine());
}

void wireSidePanelBridge(AppServices& services) {
  SidePanelBridge& bridge = services.features().sidePanelBridge();
  bridge.toasts().bind(std::make_shared<StateBridgeToasts>(services.state()));
  bridge.links().bind(std::make_shared<RouterBridgeLinks>(services.router()));
  // The store is made by wireSidePanel, which runs first.
  connectSidePanelBridge(bridge, SidePanelStore::shared());
}

void connectSidePanelBridge(SidePanelBridge& bridge, SidePanelStore& store) {
  store.pageEvents().bind(std::make_shared<BridgePageEvents>(bridge));
  bridge.tabs().bind(std::make_shared<StoreBridgeTabs>(store));
}

}  // namespace Wiring
