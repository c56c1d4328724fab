#include "app/AppServices.h"
#include "app/ShellTargets.h"
#include "app/Wiring.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/TaskPollingService.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/sessions/ConversationService.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "platform/Clock.h"
#include "platform/DeploymentHostLists.h"
#include "platform/SharedInstance.h"
#include "state/AppState.h"
#include "state/TenantResettable.h"
#include "web/panels/H5PanelCacheStore.h"
#include "web/panels/MenuService.h"
#include "web/panels/PanelHosts.h"
#include "web/panels/WebViewRegistry.h"
#include "web/sidepanel/SidePanelCapsMirror.h"
#include "web/sidepanel/SidePanelProtocol.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QPointer>

namespace Wiring {

namespace {

constexpr const char* kSidePanelServicesName = "SidePanelServices";

// What the side panel and the web panels keep for the run: the origin rules' host lists, the
// agent's copy of the tabs, the H5 panel cache of the current tenant bucket, the business menu,
// the web view registry and the side panel store. A child of the app state, so it goes before
// the services it uses.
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

  SidePanelServices(AppServices& services, QObject* parent)
      : QObject(parent),
        hosts(PanelHosts::fromDeployment(DeploymentHostLists::current())),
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
    setObjectName(QString::fromLatin1(kSidePanelServicesName));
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
};

QString sidePanelTenantBucket(const ConfigManager& config) {
  const std::optional<QString> code = config.tenantCode();
  return code && !code->isEmpty() ? *code : QStringLiteral("_default");
}

// The turn builders ask the agent's copy of the tabs (or, without the side panel, the
// registry) from whichever thread builds the request.
void wireTurnCapabilities(AppServices& services, SidePanelServices& panel) {
  const bool container = services.sidePanelContainer();
  SidePanelCapsMirror& mirror = panel.mirror;
  WebViewRegistry& registry = panel.registry;
  const auto report = [&mirror, container](const QStringList& names,
                                           const std::optional<QString>& sessionId) {
    return SidePanelProtocol::capabilityReport(QJsonArray::fromStringList(names), sessionId, mirror,
                                               container);
  };
  ChatEngineHooks& engine = services.chatEngine().hooks();
  engine.capabilityReport = [report](const QStringList& names, const QString& sessionId) {
    return report(names, sessionId.isEmpty() ? std::nullopt : std::optional(sessionId));
  };
  engine.sessionHasDrivableWebPage = [&mirror, &registry, container](const QString& sessionId) {
    return container ? mirror.hasWebTab(sessionId) : registry.hasActiveWebView();
  };
  services.taskRunner().hooks().capabilityReport = report;
}

// The conversation service keeps the H5 preview panel of each session in the tenant's bucket.
void wireH5PanelCache(AppServices& services, SidePanelServices& panel) {
  const QPointer<SidePanelServices> guarded(&panel);
  SettingsStore& settings = services.settings();
  ConversationHooks& hooks = services.conversations().hooks();
  hooks.switchH5PanelBucket = [guarded, &settings](const QString& bucket) {
    if (guarded) guarded->h5Bucket(bucket, settings);
  };
  hooks.h5PanelForSession = [guarded, &settings](
                                const QString& bucket,
                                const QString& sessionId) -> std::optional<H5PreviewInfo> {
    if (!guarded) return std::nullopt;
    const auto [page, note] = guarded->h5Bucket(bucket, settings).entryForSession(sessionId);
    if (note) AppLogger::shared().log(QStringLiteral("H5Panel"), *note, AppLogger::Level::warn);
    return page;
  };
  hooks.rememberH5Panel = [guarded, &settings](const QString& bucket, const QString& sessionId,
                                               const std::optional<H5PreviewInfo>& page) {
    if (guarded) guarded->h5Bucket(bucket, settings).setEntry(sessionId, page);
  };
  hooks.removeAllH5Panels = [guarded, &settings] {
    H5PanelCacheStore::purgeAll(settings);
    if (guarded) guarded->h5Loaded = false;
  };
  services.chatEngine().hooks().rememberH5Panel = [guarded, &settings, &config = services.config()](
                                                      const QString& sessionId,
                                                      const H5PreviewInfo& page) {
    if (guarded)
      guarded->h5Bucket(sidePanelTenantBucket(config), settings).setEntry(sessionId, page);
  };
}

// The store's place in the app: the file preview, the conversation switch, the tenant switch and
// sign-out, and the shell's active-file question. The pool and the page bridge plug their hooks
// in where they are made.
void wireSidePanelStore(AppServices& services, SidePanelServices& panel) {
  const QPointer<SidePanelStore> store(&panel.store);
  AppState& state = services.state();
  ConversationService& conversations = services.conversations();
  WebSocketChatService& engine = services.chatEngine();

  SidePanelStore::Hooks& hooks = panel.store.hooks();
  hooks.workingFolder = [&state, &conversations, &engine]() -> std::optional<QString> {
    const ConversationHooks& found = conversations.hooks();
    if (const std::optional<QString> project = state.openedProjectId();
        project && !project->isEmpty())
      return found.projectFolder ? found.projectFolder(*project) : std::nullopt;
    const std::optional<QString> sessionId = engine.currentSessionId();
    if (!sessionId) return std::nullopt;
    for (const Conversation& conversation : conversations.conversations())
      if (conversation.id == *sessionId)
        return conversation.effectiveFolderPath(found.projectFolder);
    return std::nullopt;
  };
  hooks.unzoomPreview = [&state] {
    if (state.previewZoomed()) state.setPreviewZoomed(false);
  };

  state.hooks().openSidePanelFilePreview = [store](const QString& path) {
    return store && store->openFilePreview(path);
  };
  state.hooks().closeSidePanelFilePreview = [store] {
    if (store) store->closeFileTab();
  };
  services.shellTargets().isActiveFileTab = [store](const QString& path) {
    return store && store->isShowingFile(path);
  };

  ConversationHooks& switching = conversations.hooks();
  switching.sidePanelEnabled = [container = services.sidePanelContainer()] { return container; };
  switching.syncSessionSpreadsheetTab = [store](const QString& sessionId,
                                                const std::optional<QString>& path) {
    if (!store) return;
    store->syncSessionSpreadsheetTab(sessionId, path);
    store->syncWebViewPool();
  };
  switching.dropLiveDrafts = [store](const QString& sessionId) {
    if (store) store->dropLiveDrafts(sessionId);
  };
  switching.sidePanelTenantChanged = [store](const QString& bucket) {
    if (store) store->handleTenantChanged(bucket);
  };
  switching.sidePanelSignedOut = [store] {
    if (store) store->handleSignedOut();
  };
}

}  // namespace

void wireSidePanel(AppServices& services) {
  AppState& state = services.state();
  auto* panel = new SidePanelServices(services, &state);
  wireTurnCapabilities(services, *panel);
  wireH5PanelCache(services, *panel);
  wireSidePanelStore(services, *panel);
  state.registerTenantReset(TenantResetSlot::MenuService, &panel->menuReset);
  state.registerTenantReset(TenantResetSlot::WebViewRegistry, &panel->registryReset);
  const QPointer<MenuService> menu(&panel->menu);
  state.hooks().fetchMenuIfNeeded = [menu] {
    if (menu) menu->fetchIfNeeded();
  };
}

SidePanelCapsMirror& sidePanelCapsMirror(AppServices& services) {
  auto* panel = services.state().findChild<SidePanelServices*>(
      QString::fromLatin1(kSidePanelServicesName), Qt::FindDirectChildrenOnly);
  if (!panel) {
    wireSidePanel(services);
    return sidePanelCapsMirror(services);
  }
  return panel->mirror;
}

}  // namespace Wiring
