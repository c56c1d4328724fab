// The side panel's and the web panels' parts among the feature services: the side panel's
// services with its store, the H5 panels' environment and pool, the page bridge of side-panel
// tabs, the agent's web view actions, and the embedded web panel with the report windows.
#include "app/FeatureServices.h"

#include "app/AppServices.h"
#include "app/H5PanelParts.h"
#include "app/SidePanelServices.h"
#include "app/WebPanelServices.h"
#include "app/wiring/Wiring.h"

#include "agent/actions/SidePanelActions.h"
#include "core/ConfigManager.h"
#include "core/KeychainManager.h"
#include "platform/BuildInfo.h"
#include "platform/DeploymentHostLists.h"
#include "platform/Paths.h"
#include "web/EmbeddedWebNeighbours.h"
#include "web/WebChatNeighbours.h"
#include "web/WebProfile.h"
#include "web/panels/MenuService.h"
#include "web/panels/PanelHosts.h"
#include "web/panels/WebViewRegistry.h"
#include "web/sidepanel/SidePanelBridge.h"
#include "web/sidepanel/SidePanelChat.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelWebLeases.h"
#include "web/sidepanel/SidePanelWebViewPool.h"
#include "web/sidepanel/WebViewActions.h"

#include <QPointer>

namespace {

SidePanelBridgeEnvironment sidePanelBridgeEnvironment(AppServices& services) {
  ConfigManager& config = services.config();
  KeychainManager& keychain = services.keychain();

  SidePanelBridgeEnvironment env;
  env.hosts = PanelHosts::fromDeployment(DeploymentHostLists::current());
  env.apiBase = [&config] { return config.apiBaseURL(); };
  env.deviceToken = [&keychain] { return keychain.deviceToken(); };
  env.tenantCode = [&config] { return config.tenantCode(); };
  env.appVersion = BuildInfo::shortVersion();
  env.chat = Wiring::sidePanelChat(services);
  return env;
}

}  // namespace

void FeatureServices::makeWebParts() {
  AppServices& services = services_;
  sidePanel_ = std::make_unique<SidePanelServices>(services);
  h5Panel_ = std::make_unique<H5PanelParts>();
  sidePanelBridge_ = std::make_unique<SidePanelBridge>(sidePanelBridgeEnvironment(services));
  webChat_ = std::make_shared<WebChatNeighbours>();
  webHosts_ = std::make_shared<EmbeddedWebNeighbours>();
  const QPointer<SidePanelStore> store(&SidePanelStore::shared());
  const QPointer<MenuService> menu(&MenuService::shared());
  const auto hosts = std::make_shared<const PanelHosts>(
      PanelHosts::fromDeployment(DeploymentHostLists::current()));
  webLeases_ = std::make_unique<SidePanelWebLeases>(SidePanelWebLeases::Environment{
      .store = [store] { return store.data(); },
      // Tab pages need the web engine; the pool is made with the H5 panels' wiring.
      .pool = [&services]() -> SidePanelWebViewPool* {
        if (WebProfile::unavailableReason()) return nullptr;
        Wiring::wireH5Panel(services);
        return &SidePanelWebViewPool::shared();
      },
      .containerEnabled = services.sidePanelContainer(),
      .apiBase = [&config = services.config()] { return config.apiBaseURL(); },
      .hosts = [hosts]() -> const PanelHosts& { return *hosts; },
      .platformToken = [menu]() -> std::optional<QString> {
        return menu ? menu->kzqToken() : std::nullopt;
      },
      .legacyWebView = [] { return WebViewRegistry::shared().currentWebView(); },
  });
  const QString temp = Paths::privateTempDirectory();
  webViewActions_ = std::make_unique<WebViewActions>(WebViewActions::Environment{
      .leases = webLeases_.get(),
      .registry = [] { return &WebViewRegistry::shared(); },
      .noWebViewText = SidePanelActions::noWebViewText(),
      // Beside the camera's captures: the user's own private folder.
      .snapshotFolder = temp.isEmpty() ? QString() : temp + QStringLiteral("/webview"),
  });
  webPanel_ = std::make_unique<WebPanelServices>(services);
}
