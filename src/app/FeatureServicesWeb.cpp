// The side panel's and the web panels' parts among the feature services: the side panel's
// services with its store, the H5 panels' environment and pool, the page bridge of side-panel
// tabs, the agent's web view actions, the embedded web panel with the report windows, and the
// embedded sites' hosts over the app's identity, theme and service client.
#include "app/FeatureServices.h"

#include "app/AppServices.h"
#include "app/H5PanelParts.h"
#include "app/SidePanelServices.h"
#include "app/WebPanelServices.h"
#include "app/wiring/SidePanel.h"
#include "app/wiring/Web.h"

#include "agent/actions/SidePanelActions.h"
#include "api/ServerlessAPIClient.h"
#include "core/ConfigManager.h"
#include "core/KeychainManager.h"
#include "platform/BuildInfo.h"
#include "platform/DeploymentHostLists.h"
#include "platform/Paths.h"
#include "ui/ThemeManager.h"
#include "web/WebChatNeighbours.h"
#include "web/WebDialogs.h"
#include "web/WebProfile.h"
#include "web/host/EmbeddedWebHosts.h"
#include "web/host/EmbeddedWebNeighbours.h"
#include "web/host/PanelHosts.h"
#include "web/host/SidePanelChat.h"
#include "web/host/WebPageNeighbours.h"
#include "web/host/WebViewRegistry.h"
#include "web/panels/MenuService.h"
#include "web/sidepanel/SidePanelBridge.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelWebLeases.h"
#include "web/sidepanel/SidePanelWebViewPool.h"
#include "web/sidepanel/WebViewActions.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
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

EmbeddedWebSite::BaseURL siteBase(ConfigManager& config, QString (ConfigManager::*read)() const) {
  return [&config, read] { return EmbeddedWebSite::parseBase((config.*read)()); };
}

// The hosts of the embedded sites; none of them makes a web view before it is first shown, so
// the login window starts no web engine.
std::unique_ptr<EmbeddedWebHosts> makeEmbeddedHosts(
    AppServices& services, std::shared_ptr<EmbeddedWebNeighbours> neighbours,
    QNetworkAccessManager* network, WebDialogs* dialogs) {
  ConfigManager& config = services.config();
  KeychainManager& keychain = services.keychain();
  ServerlessAPIClient& client = services.client();

  EmbeddedWebEnvironment env;
  env.deviceToken = [&keychain] { return keychain.deviceToken(); };
  env.tenantCode = [&config] { return config.tenantCode(); };
  env.apiBaseURL = [&config] { return config.apiBaseURL(); };
  env.applyCommonHeaders = [&client](QNetworkRequest& request) {
    client.applyCommonHeaders(request);
  };
  env.neighbours = std::move(neighbours);
  env.appVersion = BuildInfo::shortVersion();
  env.network = network;
  env.themeManager = &services.theme();
  env.dialogs = dialogs;
  // Made with the first web view: the login window never starts the web engine.
  env.profile = [] { return WebProfile::shared(); };

  EmbeddedWebHosts::Bases bases{siteBase(config, &ConfigManager::designWebBaseURL),
                                siteBase(config, &ConfigManager::projectsWebBaseURL),
                                siteBase(config, &ConfigManager::veltoWebBaseURL)};
  return std::make_unique<EmbeddedWebHosts>(env, bases);
}

}  // namespace

void FeatureServices::dropEmbeddedHosts() {
  embeddedHosts_.reset();
}

void FeatureServices::makeWebParts() {
  AppServices& services = services_;
  sidePanel_ = std::make_unique<SidePanelServices>(services);
  h5Panel_ = std::make_unique<H5PanelParts>();
  sidePanelBridge_ = std::make_unique<SidePanelBridge>(sidePanelBridgeEnvironment(services));
  webChat_ = std::make_shared<WebChatNeighbours>();
  webHosts_ = std::make_shared<EmbeddedWebNeighbours>();
  webPages_ = std::make_shared<WebPageNeighbours>();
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
  webNetwork_ = std::make_unique<QNetworkAccessManager>();
  webDialogs_ = std::make_unique<DesktopWebDialogs>();
  embeddedHosts_ = makeEmbeddedHosts(services, webHosts_, webNetwork_.get(), webDialogs_.get());
}
