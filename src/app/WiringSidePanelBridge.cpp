// The side panel's page bridge: what pages in side-panel tabs may ask of the chat, the link
// router, the identity and the store, and the tab events the store sends back to them.
#include "app/AppServices.h"
#include "app/URLSchemeRouter.h"
#include "app/Wiring.h"
#include "chat/engine/WebSocketChatService.h"
#include "core/ConfigManager.h"
#include "core/KeychainManager.h"
#include "platform/BuildInfo.h"
#include "platform/DeploymentHostLists.h"
#include "state/AppState.h"
#include "web/sidepanel/SidePanelBridge.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QObject>
#include <QPointer>

namespace Wiring {

namespace {

constexpr const char* kSidePanelBridgeName = "SidePanelBridgeHolder";

// Keeps the bridge for the run as a child of the app state.
class SidePanelBridgeHolder : public QObject {
 public:
  SidePanelBridgeHolder(SidePanelBridgeEnvironment env, QObject* parent)
      : QObject(parent), bridge(std::move(env)) {
    setObjectName(QString::fromLatin1(kSidePanelBridgeName));
  }
  SidePanelBridge bridge;
};

SidePanelBridgeEnvironment bridgeEnvironment(AppServices& services) {
  ConfigManager& config = services.config();
  KeychainManager& keychain = services.keychain();
  WebSocketChatService& engine = services.chatEngine();
  AppState& state = services.state();
  URLSchemeRouter& router = services.router();

  SidePanelBridgeEnvironment env;
  env.hosts = PanelHosts::fromDeployment(DeploymentHostLists::current());
  env.apiBase = [&config] { return config.apiBaseURL(); };
  env.deviceToken = [&keychain] { return keychain.deviceToken(); };
  env.tenantCode = [&config] { return config.tenantCode(); };
  env.appVersion = BuildInfo::shortVersion();
  env.currentSessionId = [&engine] { return engine.currentSessionId(); };
  env.isSessionBusy = [&engine](const QString& sessionId) {
    return engine.isSessionBusy(sessionId);
  };
  env.isLocalAgentSession = [&engine](const QString& sessionId) {
    return engine.isLocalAgentSession(sessionId);
  };
  env.sendToLocalAgent = [&engine](const QString& text) {
    engine.sendToLocalAgent(text, {}, false);
  };
  env.sendToServerAgent = [&engine](const QString& text) {
    engine.sendToServerAgent(text, {}, false);
  };
  env.showBubble = [&state](const QString& message, BubbleColor color, double seconds) {
    state.showBubble(message, color, seconds);
  };
  env.routeLink = [&router](const QUrl& link) { router.handle(link); };
  return env;
}

}  // namespace

void wireSidePanelBridge(AppServices& services) {
  sidePanelBridge(services);
}

SidePanelBridge& sidePanelBridge(AppServices& services) {
  auto* holder = services.state().findChild<SidePanelBridgeHolder*>(
      QString::fromLatin1(kSidePanelBridgeName), Qt::FindDirectChildrenOnly);
  if (!holder) holder = new SidePanelBridgeHolder(bridgeEnvironment(services), &services.state());
  return holder->bridge;
}

void connectSidePanelBridge(SidePanelBridge& bridge, SidePanelStore& store) {
  const QPointer<SidePanelStore> guarded(&store);
  SidePanelStore::Hooks& hooks = store.hooks();
  hooks.sendPageEvent = [&bridge](const QString& tabId, const QString& event) {
    bridge.sendEvent(event, tabId);
  };
  hooks.broadcastPageEvent = [&bridge](const QString& event) { bridge.broadcastEvent(event); };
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
      const SidePanelTab* target = changed.tab(tabId);
      for (SidePanelTab& each : changed.tabs)
        if (&each == target) each.title = title;
    });
  };
}

}  // namespace Wiring
