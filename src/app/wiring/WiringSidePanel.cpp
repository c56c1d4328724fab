#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/ShellTargets.h"
#include "app/SidePanelServices.h"
#include "app/wiring/SidePanel.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/TaskPollingService.h"
#include "chat/sessions/ConversationService.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "platform/Clock.h"
#include "platform/DeploymentHostLists.h"
#include "platform/SharedInstance.h"
#include "state/AppState.h"
#include "state/TenantResettable.h"
#include "web/host/H5PanelCacheStore.h"
#include "web/host/PanelHosts.h"
#include "web/host/WebViewRegistry.h"
#include "web/panels/MenuService.h"
#include "web/sidepanel/SidePanelCapsMirror.h"
#include "web/sidepanel/SidePanelProtocol.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QPointer>

namespace Wiring {

namespace {

QString sidePanelTenantBucket(const ConfigManager& config) {
  const std::optional<QString> code = config.tenantCode();
  return code && !code->isEmpty() ? *code : QStringLiteral("_default");
}

// The engine's turns report the side panel's tabs (the agent's copy, read from whichever thread
// builds the request; without the container, the registry), and a pushed page is kept in the
// current tenant's H5 panel cache.
class EnginePanelHost final : public ChatPanelHost {
 public:
  EnginePanelHost(AppServices& services, SidePanelServices& panel)
      : panel_(&panel),
        mirror_(panel.mirror),
        registry_(panel.registry),
        settings_(services.settings()),
        config_(services.config()),
        container_(services.sidePanelContainer()) {}

  QJsonArray capabilityReport(const QStringList& names, const QString& sessionId) override {
    return SidePanelProtocol::capabilityReport(
        QJsonArray::fromStringList(names),
        sessionId.isEmpty() ? std::nullopt : std::optional(sessionId), mirror_, container_);
  }
  bool hasDrivableWebPage(const QString& sessionId) override {
    return container_ ? mirror_.hasWebTab(sessionId) : registry_.hasActiveWebView();
  }
  void rememberH5Panel(const QString& sessionId, const H5PreviewInfo& page) override {
    if (panel_)
      panel_->h5Bucket(sidePanelTenantBucket(config_), settings_).setEntry(sessionId, page);
  }

 private:
  QPointer<SidePanelServices> panel_;
  SidePanelCapsMirror& mirror_;
  WebViewRegistry& registry_;
  SettingsStore& settings_;
  ConfigManager& config_;
  bool container_;
};

// A scheduled run's capability report names the side panel's tabs of its session.
class TaskRunnerSidePanel final : public TaskRunnerCapabilities {
 public:
  TaskRunnerSidePanel(SidePanelCapsMirror& mirror, bool container)
      : mirror_(mirror), container_(container) {}

  QJsonArray capabilityReport(const QStringList& names,
                              const std::optional<QString>& sessionId) const override {
    return SidePanelProtocol::capabilityReport(QJsonArray::fromStringList(names), sessionId,
                                               mirror_, container_);
  }

 private:
  SidePanelCapsMirror& mirror_;
  bool container_;
};

void wireTurnCapabilities(AppServices& services, SidePanelServices& panel) {
  services.chatEngine().panelHost().bind(std::make_shared<EnginePanelHost>(services, panel));
  services.taskRunner().capabilities().bind(
      std::make_shared<TaskRunnerSidePanel>(panel.mirror, services.sidePanelContainer()));
}

// The conversation service keeps the H5 preview panel of each session in the tenant's bucket.
class ConversationH5Panels final : public H5PanelCache {
 public:
  ConversationH5Panels(SidePanelServices& panel, SettingsStore& settings)
      : panel_(&panel), settings_(settings) {}

  void switchBucket(const QString& bucket) override {
    if (panel_) panel_->h5Bucket(bucket, settings_);
  }
  std::optional<H5PreviewInfo> panelFor(const QString& bucket, const QString& sessionId) override {
    if (!panel_) return std::nullopt;
    const auto [page, note] = panel_->h5Bucket(bucket, settings_).entryForSession(sessionId);
    if (note) AppLogger::shared().log(QStringLiteral("H5Panel"), *note, AppLogger::Level::warn);
    return page;
  }
  void remember(const QString& bucket, const QString& sessionId,
                const std::optional<H5PreviewInfo>& page) override {
    if (panel_) panel_->h5Bucket(bucket, settings_).setEntry(sessionId, page);
  }
  void removeAll() override {
    H5PanelCacheStore::purgeAll(settings_);
    if (panel_) panel_->h5Loaded = false;
  }

 private:
  QPointer<SidePanelServices> panel_;
  SettingsStore& settings_;
};

void wireH5PanelCache(AppServices& services, SidePanelServices& panel) {
  services.conversations().h5Panels().bind(
      std::make_shared<ConversationH5Panels>(panel, services.settings()));
}

// A session switch, a tenant switch and a sign-out as the side panel's store follows them.
class ConversationSidePanel final : public SessionSidePanel {
 public:
  ConversationSidePanel(SidePanelStore& store, bool container)
      : store_(&store), container_(container) {}

  bool isEnabled() const override { return container_; }
  void syncSpreadsheetTab(const QString& sessionId, const std::optional<QString>& path) override {
    if (!store_) return;
    store_->syncSessionSpreadsheetTab(sessionId, path);
    store_->syncWebViewPool();
  }
  void dropLiveDrafts(const QString& sessionId) override {
    if (store_) store_->dropLiveDrafts(sessionId);
  }
  void tenantChanged(const QString& bucket) override {
    if (store_) store_->handleTenantChanged(bucket);
  }
  void signedOut() override {
    if (store_) store_->handleSignedOut();
  }

 private:
  QPointer<SidePanelStore> store_;
  bool container_;
};

// The app state's file previews as tabs of the current owner; none once the store is gone.
class StateFilePreview final : public AppStateFilePreview {
 public:
  explicit StateFilePreview(SidePanelStore& store) : store_(&store) {}
  bool open(const QString& path) override { return store_ && store_->openFilePreview(path); }
  void close() override {
    if (store_) store_->closeFileTab();
  }

 private:
  QPointer<SidePanelStore> store_;
};

// The business menu fetched at sign-in, unless cached; nothing once it is gone.
class StateMenu final : public AppStateMenu {
 public:
  explicit StateMenu(MenuService& menu) : menu_(&menu) {}
  void fetchIfNeeded() override {
    if (menu_) menu_->fetchIfNeeded();
  }

 private:
  QPointer<MenuService> menu_;
};

// The store's place in the app: the file preview, the conversation switch, the tenant switch and
// sign-out, and the shell's active-file question. The pool and the page bridge plug their hooks
// in where they are made.
// A file opens in the panel inside the opened project's folder, else the current session's.
class StoreSurroundings : public SidePanelSurroundings {
 public:
  StoreSurroundings(AppState& state, ConversationService& conversations,
                    WebSocketChatService& engine)
      : state_(state), conversations_(conversations), engine_(engine) {}
  std::optional<QString> workingFolder() override {
    if (const std::optional<QString> project = state_.openedProjectId();
        project && !project->isEmpty())
      return conversations_.projectFolderOf(*project);
    const std::optional<QString> sessionId = engine_.currentSessionId();
    if (!sessionId) return std::nullopt;
    for (const Conversation& conversation : conversations_.conversations())
      if (conversation.id == *sessionId) return conversations_.folderOf(conversation);
    return std::nullopt;
  }
  void unzoomPreview() override {
    if (state_.previewZoomed()) state_.setPreviewZoomed(false);
  }

 private:
  AppState& state_;
  ConversationService& conversations_;
  WebSocketChatService& engine_;
};

class StoreActiveTab : public ShellSidePanel {
 public:
  explicit StoreActiveTab(QPointer<SidePanelStore> store) : store_(std::move(store)) {}
  bool isActiveFileTab(const QString& path) override {
    return store_ && store_->isShowingFile(path);
  }

 private:
  QPointer<SidePanelStore> store_;
};

// Whether the chat's turn is under way, as a web tab keeps its page from the mouse meanwhile.
class EngineWebTabs : public WebTabChat {
 public:
  explicit EngineWebTabs(WebSocketChatService& engine) : engine_(engine) {}
  bool isPending() override { return engine_.isPending(); }

 private:
  WebSocketChatService& engine_;
};

void wireSidePanelStore(AppServices& services, SidePanelServices& panel) {
  const QPointer<SidePanelStore> store(&panel.store);
  AppState& state = services.state();
  ConversationService& conversations = services.conversations();
  WebSocketChatService& engine = services.chatEngine();

  panel.store.surroundings().bind(
      std::make_shared<StoreSurroundings>(state, conversations, engine));

  state.filePreview().bind(std::make_shared<StateFilePreview>(panel.store));
  services.shellTargets().sidePanel.bind(std::make_shared<StoreActiveTab>(store));

  conversations.sidePanel().bind(
      std::make_shared<ConversationSidePanel>(panel.store, services.sidePanelContainer()));
}

}  // namespace

void wireSidePanel(AppServices& services) {
  AppState& state = services.state();
  SidePanelServices* panel = &services.features().sidePanel();
  wireTurnCapabilities(services, *panel);
  wireH5PanelCache(services, *panel);
  wireSidePanelStore(services, *panel);
  state.registerTenantReset(TenantResetSlot::MenuService, &panel->menuReset);
  state.registerTenantReset(TenantResetSlot::WebViewRegistry, &panel->registryReset);
  state.menu().bind(std::make_shared<StateMenu>(panel->menu));
  panel->webTabs->chat.bind(std::make_shared<EngineWebTabs>(services.chatEngine()));
}

}  // namespace Wiring
