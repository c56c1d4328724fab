// The H5 web views' environment over the app's configuration, service client, chat and panel
// cache, the side panel pool's place in it, and the H5 preview panel of the main window.
#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/H5PanelParts.h"
#include "app/SidePanelServices.h"
#include "app/URLSchemeRouter.h"
#include "app/wiring/SidePanel.h"
#include "app/wiring/Web.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationService.h"
#include "core/ConfigManager.h"
#include "platform/DeploymentHostLists.h"
#include "platform/DeploymentWebPanelSettings.h"
#include "platform/SharedInstance.h"
#include "state/AppState.h"
#include "web/ScriptMessage.h"
#include "web/WebProfile.h"
#include "web/host/H5PanelWebView.h"
#include "web/host/H5PreviewPanelView.h"
#include "web/host/WebView.h"
#include "web/panels/H5PanelActions.h"
#include "web/panels/MenuService.h"
#include "web/sidepanel/SidePanelBridge.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelWebViewPool.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QVBoxLayout>

namespace Wiring {

namespace {

class StateH5Panel : public H5PanelAppState {
 public:
  explicit StateH5Panel(AppState& state) : state_(state) {}
  void clearPreviewPanel() override { state_.setH5PreviewPanel(std::nullopt); }
  void keepDraftThroughSessionChange() override { state_.draftSurvivesNextSessionChange = true; }
  void showBubble(const QString& text, BubbleColor color, double seconds) override {
    state_.showBubble(text, color, seconds);
  }
  void fetchMenuIfNeeded() override { state_.menu()->fetchIfNeeded(); }

 private:
  AppState& state_;
};

class RouterH5Links : public H5PanelLinks {
 public:
  explicit RouterH5Links(URLSchemeRouter& router) : router_(router) {}
  void routeAppLink(const QUrl& link) override { router_.handle(link); }

 private:
  URLSchemeRouter& router_;
};

// The main window's H5 pane: the preview panel of the app state's page, following the page and
// the business menu's token.
class H5PreviewPane : public QWidget {
 public:
  H5PreviewPane(AppState& state, const H5PanelEnvironment& env, ThemeManager& theme,
                QPointer<MenuService> menu)
      : state_(state), env_(env), theme_(theme), menu_(menu), layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("H5PreviewPanelView"));
    layout_->setContentsMargins(0, 0, 0, 0);
    connect(&state, &AppState::h5PreviewPanelChanged, this, &H5PreviewPane::follow);
    if (menu_) connect(menu_.data(), &MenuService::kzqTokenChanged, this, &H5PreviewPane::follow);
    follow();
  }

 private:
  void follow() {
    const std::optional<H5PreviewInfo> page = state_.h5PreviewPanel();
    if (!page) {
      delete panel_;
      panel_ = nullptr;
      return;
    }
    const std::optional<QString> menuToken = menu_ ? menu_->kzqToken() : std::nullopt;
    const std::optional<QString> token = menuToken ? menuToken : page->kzqToken;
    if (panel_) {
      panel_->setPage(page->url, page->title, token);
      return;
    }
    panel_ = new H5PreviewPanelView(page->url, page->title, token, env_, theme_, this);
    layout_->addWidget(panel_);
  }

  AppState& state_;
  const H5PanelEnvironment& env_;
  ThemeManager& theme_;
  QPointer<MenuService> menu_;
  QVBoxLayout* layout_;
  QPointer<H5PreviewPanelView> panel_;
};

QString h5TenantBucket(const ConfigManager& config) {
  const std::optional<QString> code = config.tenantCode();
  return code && !code->isEmpty() ? *code : QStringLiteral("_default");
}

// The session's page (none: forget it) in the tenant's bucket of the H5 panel cache.
void rememberSessionH5Panel(ConversationService& conversations, const ConfigManager& config,
                            const QString& sessionId, const std::optional<H5PreviewInfo>& page) {
  const QString bucket = h5TenantBucket(config);
  conversations.h5Panels()->switchBucket(bucket);
  conversations.h5Panels()->remember(bucket, sessionId, page);
}

// The store's pooled pages are the pool's.
class StorePool : public SidePanelPooledPages {
 public:
  explicit StorePool(SidePanelWebViewPool& pool) : pool_(pool) {}
  void syncPool(const QSet<QString>& keep, const QSet<QString>& all) override {
    pool_.sync(keep, all);
  }
  void unloadAllPooled() override { pool_.unloadAll(); }
  WebView* pooledWebView(const QString& tabId) override { return pool_.webView(tabId); }
  void setLastLoadedURL(const QString& tabId, const QUrl& url) override {
    pool_.setLastLoadedURL(tabId, url);
  }

 private:
  SidePanelWebViewPool& pool_;
};

class PoolStore : public SidePanelPoolStore {
 public:
  explicit PoolStore(QPointer<SidePanelStore> store) : store_(std::move(store)) {}
  void syncWebViewRegistry() override {
    if (store_) store_->syncWebViewRegistry(store_->currentOwner());
  }
  bool shouldMountWebView(const PanelOwner& owner, const QString& tabId) override {
    return store_ && store_->shouldMountWebView(owner, tabId);
  }

 private:
  QPointer<SidePanelStore> store_;
};

class PoolBridgePages : public SidePanelBridgePages {
 public:
  explicit PoolBridgePages(SidePanelWebViewPool& pool) : pool_(pool) {}
  std::optional<SidePanelPooledPage> pooledPage(const QString& tabId) override {
    const auto it = pool_.tabSlots().find(tabId);
    if (it == pool_.tabSlots().end() || !it->second->webView) return std::nullopt;
    return page(*it->second);
  }
  QList<SidePanelPooledPage> pooledPages() override {
    QList<SidePanelPooledPage> all;
    for (const auto& [id, slot] : pool_.tabSlots())
      if (slot->webView) all << page(*slot);
    return all;
  }

 private:
  static SidePanelPooledPage page(const SidePanelWebViewPool::Slot& slot) {
    return SidePanelPooledPage{slot.webView, slot.profile.tier};
  }
  SidePanelWebViewPool& pool_;
};

class SessionsH5Panel : public H5PanelSessions {
 public:
  SessionsH5Panel(ConversationService& conversations, const ConfigManager& config)
      : conversations_(conversations), config_(config) {}
  void forgetPreviewPanel(const QString& sessionId) override {
    rememberSessionH5Panel(conversations_, config_, sessionId, std::nullopt);
  }
  void createConversation(std::function<void(bool)> done) override {
    conversations_.createConversation(
        std::nullopt, std::nullopt,
        [done = std::move(done)](const std::optional<Conversation>& made) {
          done(made.has_value());
        });
  }

 private:
  ConversationService& conversations_;
  const ConfigManager& config_;
};

class StoreH5Tabs : public H5PanelTabs {
 public:
  explicit StoreH5Tabs(QPointer<SidePanelStore> store) : store_(std::move(store)) {}
  void closeReportTab(const std::optional<PanelOwner>& owner) override {
    if (store_) store_->closeReportTab(owner);
  }
  void openWebTab(const PanelOwner& owner, const QUrl& url, const QString& opener) override {
    if (store_) store_->openWebTab(owner, url, opener);
  }
  void recordNavigation(const PanelOwner& owner, const QString& tabId, const QUrl& url) override {
    if (store_) store_->recordNavigation(owner, tabId, url);
  }

 private:
  QPointer<SidePanelStore> store_;
};

class BridgeH5PageBridge : public H5PanelPageBridge {
 public:
  explicit BridgeH5PageBridge(SidePanelBridge& bridge) : bridge_(bridge) {}
  std::optional<QString> identityScript(const QUrl& page) override {
    return bridge_.identityScript(page);
  }
  void bridgeReceive(const ScriptMessage& message, const std::optional<PanelOwner>& owner,
                     const QString& tabId, SidePanelKind kind) override {
    bridge_.receive(message, SidePanelTabContext{owner, tabId, kind});
  }

 private:
  SidePanelBridge& bridge_;
};

// One loop: the store tells the pool which pages stay, the pool asks the store what may be
// mounted and points the registry, the tab pages' messages go to the bridge, which reaches the
// pooled pages.
// "open_h5_panel"'s neighbours: the chat's current session, the preview pane of the app state and
// the sessions' H5 panel cache.
class EngineH5Actions : public H5PanelActions::Chat {
 public:
  explicit EngineH5Actions(WebSocketChatService& engine) : engine_(engine) {}
  std::optional<QString> currentSessionId() override { return engine_.currentSessionId(); }

 private:
  WebSocketChatService& engine_;
};

class StateH5Actions : public H5PanelActions::Preview {
 public:
  explicit StateH5Actions(AppState& state) : state_(state) {}
  void showPreview(const H5PreviewInfo& page) override { state_.setH5PreviewPanel(page); }

 private:
  AppState& state_;
};

class SessionsH5Actions : public H5PanelActions::Sessions {
 public:
  SessionsH5Actions(ConversationService& conversations, const ConfigManager& config)
      : conversations_(conversations), config_(config) {}
  void rememberPanel(const QString& sessionId, const H5PreviewInfo& page) override {
    rememberSessionH5Panel(conversations_, config_, sessionId, page);
  }

 private:
  ConversationService& conversations_;
  const ConfigManager& config_;
};

void connectPoolStoreAndBridge(AppServices& services, H5PanelParts& wiring) {
  SidePanelBridge& bridge = services.features().sidePanelBridge();
  services.features().sidePanel().mirror;  // makes the side panel's services, the store among them
  SidePanelStore& store = SidePanelStore::shared();
  const QPointer<SidePanelStore> guarded(&store);
  SidePanelWebViewPool& pool = wiring.pool;
  H5PanelEnvironment& env = wiring.env;
  env.pageBridge.bind(std::make_shared<BridgeH5PageBridge>(bridge));
  env.tabs.bind(std::make_shared<StoreH5Tabs>(guarded));
  bridge.pages().bind(std::make_shared<PoolBridgePages>(pool));
  store.pool().bind(std::make_shared<StorePool>(pool));
  pool.store().bind(std::make_shared<PoolStore>(guarded));
  connectSidePanelBridge(bridge, store);
}

}  // namespace

void wireH5Panel(AppServices& services) {
  AppState& state = services.state();
  H5PanelParts& wiring = services.features().h5Panel();
  if (wiring.wired) return;
  wiring.wired = true;
  ConfigManager& config = services.config();
  ServerlessAPIClient& client = services.client();
  ConversationService& conversations = services.conversations();
  URLSchemeRouter& router = services.router();
  const bool container = services.sidePanelContainer();

  H5PanelEnvironment& env = wiring.env;
  // Made on first use: the app's in-process tests never start the web engine.
  env.profile = []() -> QWebEngineProfile* {
    return WebProfile::unavailableReason() ? nullptr : WebProfile::shared();
  };
  env.apiBase = [&config] { return config.apiBaseURL(); };
  env.hosts = PanelHosts::fromDeployment(DeploymentHostLists::current());
  env.applyCommonHeaders = [&client](QNetworkRequest& request) {
    client.applyCommonHeaders(request);
  };
  env.containerEnabled = [container] { return container; };
  env.chat = sidePanelChat(services);
  env.appState.bind(std::make_shared<StateH5Panel>(state));
  env.sessions.bind(std::make_shared<SessionsH5Panel>(conversations, config));
  env.links.bind(std::make_shared<RouterH5Links>(router));
  connectPoolStoreAndBridge(services, wiring);
}

QWidget* makeH5PreviewPanel(AppServices& services) {
  // Without a web engine (as root with its sandbox on) the pane keeps its placeholder.
  if (WebProfile::unavailableReason()) return nullptr;
  wireH5Panel(services);
  services.features()
      .sidePanel()
      .mirror;  // makes the side panel's services, the business menu among them
  return new H5PreviewPane(services.state(), services.features().h5Panel().env, services.theme(),
                           &MenuService::shared());
}

std::function<QJsonObject(const QJsonObject&)> openH5PanelAction(AppServices& services) {
  services.features()
      .sidePanel()
      .mirror;  // makes the side panel's services, the business menu among them
  ConfigManager& config = services.config();
  WebSocketChatService& engine = services.chatEngine();
  ConversationService& conversations = services.conversations();
  AppState& state = services.state();
  const QPointer<SidePanelStore> store(&SidePanelStore::shared());
  const QPointer<MenuService> menu(&MenuService::shared());
  const QPointer<QNetworkAccessManager> network(&services.client().session());
  const auto hosts = std::make_shared<const PanelHosts>(
      PanelHosts::fromDeployment(DeploymentHostLists::current()));
  const std::shared_ptr<H5PanelActions::Neighbours> neighbours =
      services.features().sidePanel().h5Actions;
  neighbours->chat.bind(std::make_shared<EngineH5Actions>(engine));
  neighbours->preview.bind(std::make_shared<StateH5Actions>(state));
  neighbours->sessions.bind(std::make_shared<SessionsH5Actions>(conversations, config));
  H5PanelActions::Environment environment{
      .containerEnabled = services.sidePanelContainer(),
      .apiBase = [&config] { return config.apiBaseURL(); },
      .hosts = [hosts]() -> const PanelHosts& { return *hosts; },
      .draftStorageBase = DeploymentWebPanelSettings::current().draftStorageBaseURL,
      .network = [network] { return network.data(); },
      .neighbours = neighbours,
      .platformToken = [menu]() -> std::optional<QString> {
        return menu ? menu->kzqToken() : std::nullopt;
      },
      .openReportTab =
          [store](const H5PreviewInfo& page, const std::optional<QString>& sessionId) {
            if (!store) return H5PanelPlacement{sessionId, H5PanelPlacement::Place::background};
            const SidePanelStore::ReportPlacement placed = store->openReportTab(page, sessionId);
            return H5PanelPlacement{placed.sessionId, placed.placedElsewhere
                                                          ? H5PanelPlacement::Place::background
                                                          : H5PanelPlacement::Place::foreground};
          },
      .saveDraftWhenTokenReady =
          [menu](const H5DraftRequest& request, H5PanelActions::SaveDraftAndPlace then) {
            if (menu) menu->saveDraftWhenTokenReady(request, std::move(then));
          },
  };
  return [environment](const QJsonObject& payload) {
    return H5PanelActions::openH5Panel(payload, environment);
  };
}

}  // namespace Wiring
