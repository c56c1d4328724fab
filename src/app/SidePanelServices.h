#pragma once

#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "chat/engine/ChatEngine.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "platform/Clock.h"
#include "platform/DeploymentHostLists.h"
#include "platform/SettingsStore.h"
#include "platform/SharedInstance.h"
#include "state/AppState.h"
#include "state/TenantResettable.h"
#include "web/host/H5PanelCacheStore.h"
#include "web/host/PanelHosts.h"
#include "web/host/WebViewRegistry.h"
#include "web/panels/H5PanelActions.h"
#include "web/panels/MenuService.h"
#include "web/sidepanel/SidePanelCapsMirror.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelTabActions.h"
#include "web/sidepanel/WebTabContent.h"

#include <QObject>

// What the side panel and the web panels keep for the run: the origin rules' host lists, the
// agent's copy of the tabs, the H5 panel cache of the current tenant bucket, the business menu,
// the web view registry and the side panel store, each installed as its type's shared() while it
// lives. Made by the feature services.
class SidePanelServices : public QObject {
 public:
  // The tenant reset's calls into the menu and the registry.
  class MenuReset : public TenantResettable {
   public:
    explicit MenuReset(MenuService& menu) : menu_(menu) {}
    void resetForTenantChange() override { menu_.scheduleFetch(); }

   private:
    MenuService& menu_;
  };
  class RegistryReset : public TenantResettable {
   public:
    explicit RegistryReset(WebViewRegistry& registry) : registry_(registry) {}
    void resetForTenantChange() override { registry_.reset(); }

   private:
    WebViewRegistry& registry_;
  };

  explicit SidePanelServices(AppServices& services)
      : hosts(PanelHosts::fromDeployment(DeploymentHostLists::current())),
        mirror(hosts, [&config = services.config()] { return config.apiBaseURL(); }),
        menu(MenuServiceEnvironment{
                 services.client(),
                 services.client().session(),
                 services.credentials(),
                 services.settings(),
                 Clock::system(),
                 [&client = services.client()] { return client.cachedToken(); },
                 [&config = services.config()] { return config.tenantCode(); },
                 [&client = services.client()](MenuServiceEnvironment::TokenCompletion done) {
                   client.fetchKZQToken(std::move(done));
                 },
                 {}},
             this),
        registry(this),
        store(storeEnvironment(services, mirror, registry), this),
        menuReset(menu),
        registryReset(registry) {
    SharedInstance<MenuService>::install(menu, "MenuService");
    SharedInstance<WebViewRegistry>::install(registry, "WebViewRegistry");
    SharedInstance<SidePanelStore>::install(store, "SidePanelStore");
  }
  ~SidePanelServices() override {
    SharedInstance<SidePanelStore>::uninstall(store);
    SharedInstance<WebViewRegistry>::uninstall(registry);
    SharedInstance<MenuService>::uninstall(menu);
  }

  // The H5 panel cache of `bucket`, loaded when the bucket changed; its note is logged.
  H5PanelCacheStore& h5Bucket(const QString& bucket, SettingsStore& settings) {
    if (!h5Loaded || h5.tenant != bucket) {
      h5 = H5PanelCacheStore::load(bucket, settings);
      h5Loaded = true;
      AppLogger::shared().log(QStringLiteral("H5Panel"),
                              QStringLiteral("H5 面板缓存切到桶 ") + bucket +
                                  QStringLiteral(" 共 ") + QString::number(h5.entries.size()) +
                                  QStringLiteral(" 条") +
                                  (h5.loadNote ? QStringLiteral("；") + *h5.loadNote : QString()),
                              h5.loadNote ? AppLogger::Level::warn : AppLogger::Level::info);
    }
    return h5;
  }

  // The store's tenant is the configuration's; its owner is the shown project, else the chat's
  // current session.
  static SidePanelStore::Environment storeEnvironment(AppServices& services,
                                                      SidePanelCapsMirror& mirror,
                                                      WebViewRegistry& registry) {
    return {services.settings(),
            [&config = services.config()] { return config.tenantCode(); },
            [&engine = services.chatEngine()] { return engine.currentSessionId(); },
            [&state = services.state()] { return state.openedProjectId(); },
            &mirror,
            &registry,
            services.sidePanelContainer()};
  }

  const PanelHosts hosts;
  SidePanelCapsMirror mirror;
  MenuService menu;
  WebViewRegistry registry;
  SidePanelStore store;
  MenuReset menuReset;
  RegistryReset registryReset;
  H5PanelCacheStore h5;
  bool h5Loaded = false;
  // The web tabs' neighbours, shared by every tab; bound by the wiring.
  const std::shared_ptr<WebTabNeighbours> webTabs = std::make_shared<WebTabNeighbours>();
  // The agent's tab actions' and "open_h5_panel"'s neighbours; bound by the wiring.
  const std::shared_ptr<SidePanelProtocol::TabActionNeighbours> tabActions =
      std::make_shared<SidePanelProtocol::TabActionNeighbours>();
  const std::shared_ptr<H5PanelActions::Neighbours> h5Actions =
      std::make_shared<H5PanelActions::Neighbours>();
};
