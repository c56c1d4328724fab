#pragma once

#include <QString>

#include <memory>

#include "app/ShellConfirmation.h"
#include "app/launch/LoginServices.h"

class AppLogger;
class AppState;
class CardOutcomes;
class ConfigManager;
class ArtifactService;
class ComputerUseServices;
class ContainerService;
class ConversationService;
class CredentialStore;
class DesktopNotifier;
class DiagnosticContextService;
class HandoffInflightGate;
class IngestService;
class NotificationManager;
class SnapshotScenes;
class URLSchemeRouter;
class WindowSnapshot;
class FeatureConfigService;
class FeatureServices;
class FeishuQRLoginManager;
class GoodsService;
class KeychainManager;
class MainWindowManager;
class MarkdownRenderCache;
class NativeAPIServer;
class NativeActionDispatcher;
class MenuBarManager;
class OAuthManager;
class ScheduledTaskFolders;
class ServerlessAPIClient;
class SessionFolderRegistry;
class SettingsStore;
class SidebarServices;
class SkillStoreService;
class SystemAppearance;
class TaskPollingService;
class ThemeManager;
class ToolDisplayTable;
class UpdateCheckService;
class UpdateService;
class WebSocketChatService;
struct DeploymentSettings;
struct ShellPorts;
struct ShellTargets;

// The composition root: the process-wide services, each made once with its collaborators on
// the application's thread, in a fixed order, and installed as its type's shared() instance.
// Services take what they need as constructor parameters; only this class (and the wiring in
// src/app) reaches them through shared().
//
// Order: the launch's services first (LoginServices: settings, keyring, diagnostics, logger,
// configuration, client, feature flags, AppState, the QR login, the main window's manager and the
// theme), then GoodsService, OAuthManager, ToolDisplayTable, MarkdownRenderCache,
// ScheduledTaskFolders, SkillStoreService, the cards' book (CardOutcomes), WebSocketChatService,
// SessionFolderRegistry, ConversationService, ContainerService, ArtifactService, SidebarServices,
// NativeActionDispatcher and its NativeAPIServer (not yet listening), UpdateCheckService,
// MenuBarManager, the desktop notifier and NotificationManager, WindowSnapshot, IngestService,
// the hand-off gate, URLSchemeRouter, SnapshotScenes and TaskPollingService, then the feature
// areas' services (FeatureServices, in the order written there). From here on the main window is
// the three-pane one (made only when it is first opened).
class AppServices {
 public:
  // Fails loudly off the application's thread, and when a service's shared() was used before.
  // The logger's launch upload waits until the wiring gives it its environment. Makes the
  // launch's services and the theme first, as the launch does, the theme on `desktop` (the
  // desktop's own when none is given).
  AppServices(const DeploymentSettings& deployment, std::unique_ptr<CredentialStore> credentials,
              SystemAppearance* desktop = nullptr);
  // On top of the launch's services, which outlive these; the launch made the theme.
  AppServices(LoginServices& login, const DeploymentSettings& deployment);
  // Stops the log upload, then removes and destroys the services in reverse order.
  ~AppServices();
  AppServices(const AppServices&) = delete;
  AppServices& operator=(const AppServices&) = delete;

  // Makes the theme manager, once; the start-up registers the app font first.
  ThemeManager& makeThemeManager();

  SettingsStore& settings() const { return login_->settings(); }
  CredentialStore& credentials() const { return login_->credentials(); }
  KeychainManager& keychain() const { return login_->keychain(); }
  DiagnosticContextService& diagnostics() const { return login_->diagnostics(); }
  AppLogger& logger() const { return login_->logger(); }
  ConfigManager& config() const { return login_->config(); }
  ServerlessAPIClient& client() const { return login_->client(); }
  DesktopNotifier& notifier() const { return *notifier_; }
  FeatureConfigService& featureConfig() const { return login_->featureConfig(); }
  AppState& state() const { return login_->state(); }
  GoodsService& goods() const { return *goods_; }
  OAuthManager& oauth() const { return *oauth_; }
  FeishuQRLoginManager& qrLogin() const { return login_->qrLogin(); }
  ToolDisplayTable& toolDisplay() const { return *toolDisplay_; }
  MarkdownRenderCache& markdownCache() const { return *markdownCache_; }
  SkillStoreService& skillStore() const { return *skillStore_; }
  WebSocketChatService& chatEngine() const { return *chatEngine_; }
  // The user's decisions on the reply cards: the book the engine and the message views share.
  const std::shared_ptr<CardOutcomes>& cardOutcomes() const { return cardOutcomes_; }
  SessionFolderRegistry& sessionFolders() const { return *sessionFolders_; }
  ConversationService& conversations() const { return *conversations_; }
  ContainerService& containers() const { return *containers_; }
  ArtifactService& artifacts() const { return *artifacts_; }
  // The sidebar's experts, hooks and search requests.
  SidebarServices& sidebar() const { return *sidebar_; }
  const std::shared_ptr<NativeActionDispatcher>& localActions() const { return localActions_; }
  NativeAPIServer& actionServer() const { return *actionServer_; }
  ComputerUseServices& computerUse() const { return *computerUse_; }
  UpdateCheckService& updates() const { return *updates_; }
  // The same service with its check, download and hand-off.
  UpdateService& updateService() const { return *updateService_; }
  MenuBarManager& menuBar() const { return *menuBar_; }
  MainWindowManager& windows() const { return login_->windows(); }
  // What the app shell calls in areas not built yet; the wiring fills them.
  ShellPorts& shellPorts() const { return *shellPorts_; }
  // What links, notification clicks and ingestion open in areas not built yet.
  ShellTargets& shellTargets() const { return *shellTargets_; }
  // How the app asks the user before acting on what came from outside (a dialog; tests put
  // their answer here). Read at each question.
  ConfirmAsker& confirmAsker() { return confirmAsker_; }
  NotificationManager& notifications() const { return *notifications_; }
  WindowSnapshot& snapshots() const { return *snapshots_; }
  IngestService& ingest() const { return *ingest_; }
  HandoffInflightGate& handoffGate() const { return *handoffGate_; }
  URLSchemeRouter& router() const { return *router_; }
  SnapshotScenes& snapshotScenes() const { return *snapshotScenes_; }
  // Where snapshot and export links write.
  static QString exportsFolder();
  // The side-panel container switch ("side_panel_container"), read once per process: on when
  // missing or not a Boolean.
  bool sidePanelContainer() const { return sidePanelContainer_; }
  ScheduledTaskFolders& scheduledFolders() const { return *scheduledFolders_; }
  TaskPollingService& taskRunner() const { return *taskRunner_; }
  // Fails loudly before makeThemeManager().
  ThemeManager& theme() const;
  LoginServices& login() const { return *login_; }
  // The feature areas' services, made after all of the above.
  FeatureServices& features() const { return *features_; }

 private:
  void makeServices(const DeploymentSettings& deployment);

  // The launch's services: made here for the tests' own programs, given by the launch otherwise.
  std::unique_ptr<LoginServices> ownedLogin_;
  LoginServices* login_;
  std::unique_ptr<GoodsService> goods_;
  std::unique_ptr<OAuthManager> oauth_;
  std::unique_ptr<ToolDisplayTable> toolDisplay_;
  std::unique_ptr<MarkdownRenderCache> markdownCache_;
  std::unique_ptr<SkillStoreService> skillStore_;
  std::shared_ptr<CardOutcomes> cardOutcomes_;
  std::unique_ptr<WebSocketChatService> chatEngine_;
  std::unique_ptr<SessionFolderRegistry> sessionFolders_;
  std::unique_ptr<ConversationService> conversations_;
  std::unique_ptr<ContainerService> containers_;
  std::unique_ptr<ArtifactService> artifacts_;
  std::unique_ptr<SidebarServices> sidebar_;
  std::shared_ptr<NativeActionDispatcher> localActions_;
  std::unique_ptr<NativeAPIServer> actionServer_;
  std::shared_ptr<ComputerUseServices> computerUse_;
  std::unique_ptr<UpdateCheckService> updates_;
  UpdateService* updateService_ = nullptr;
  std::unique_ptr<MenuBarManager> menuBar_;
  std::unique_ptr<ShellPorts> shellPorts_;
  std::unique_ptr<ShellTargets> shellTargets_;
  ConfirmAsker confirmAsker_;
  std::unique_ptr<DesktopNotifier> notifier_;
  std::unique_ptr<NotificationManager> notifications_;
  std::unique_ptr<WindowSnapshot> snapshots_;
  std::unique_ptr<IngestService> ingest_;
  std::unique_ptr<HandoffInflightGate> handoffGate_;
  std::unique_ptr<URLSchemeRouter> router_;
  std::unique_ptr<SnapshotScenes> snapshotScenes_;
  bool sidePanelContainer_ = true;
  std::unique_ptr<ScheduledTaskFolders> scheduledFolders_;
  std::unique_ptr<TaskPollingService> taskRunner_;
  std::unique_ptr<FeatureServices> features_;
};
