#include "app/AppServices.h"

#include "app/HandoffInflightGate.h"
#include "app/IngestService.h"
#include "app/MainWindow.h"
#include "app/MainWindowManager.h"
#include "app/MenuBarManager.h"
#include "app/NotificationManager.h"
#include "app/ShellHooks.h"
#include "app/ShellTargets.h"
#include "app/SnapshotScenes.h"
#include "app/StartupProbe.h"
#include "app/URLSchemeRouter.h"
#include "diagnostics/UpdateCheckService.h"
#include "diagnostics/UpdateService.h"
#include "features/scenehall/GoodsService.h"
#include "platform/BuildInfo.h"
#include "platform/DeploymentUpdates.h"
#include "app/WindowSnapshot.h"
#include "platform/FreedesktopNotifier.h"

#include "account/FeishuQRLoginManager.h"
#include "account/OAuthManager.h"
#include "agent/computer-use/ComputerUseServices.h"
#include "agent/computer-use/DesktopLauncher.h"
#include "agent/server/NativeAPIServer.h"
#include "agent/server/NativeActionDispatcher.h"
#include "api/ServerlessAPIClient.h"
#include "chat/engine/ScheduledTaskFolders.h"
#include "chat/engine/TaskPollingService.h"
#include "chat/engine/ToolDisplayTable.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/sessions/ArtifactService.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/DiagnosticContextService.h"
#include "core/KeychainManager.h"
#include "platform/Clock.h"
#include "platform/CredentialStore.h"
#include "platform/DeploymentSettings.h"
#include "platform/DesktopControl.h"
#include "platform/Paths.h"
#include <QNetworkRequest>
#include "platform/ScreenCapture.h"
#include "platform/SettingsStore.h"
#include "platform/SharedInstance.h"
#include "platform/SharedNetworkSession.h"
#include "platform/SystemAppearance.h"
#include "sidebar/SidebarServices.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "ui/ThemeManager.h"
#include "web/sidepanel/SidePanelContainerFlag.h"
#include "workspace/skills/SkillStoreService.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QThread>

namespace {

template <typename T, typename... Args>
std::unique_ptr<T> makeInstalled(const char* typeName, Args&&... args) {
  auto instance = std::make_unique<T>(std::forward<Args>(args)...);
  SharedInstance<T>::install(*instance, typeName);
  return instance;
}

template <typename T>
void destroyInstalled(std::unique_ptr<T>& instance) {
  if (!instance) return;
  SharedInstance<T>::uninstall(*instance);
  instance.reset();
}

}  // namespace

AppServices::AppServices(const DeploymentSettings& deployment,
                         std::unique_ptr<CredentialStore> credentials) {
  // Replies, timers and observable state of these services belong to the application's thread.
  const QCoreApplication* application = QCoreApplication::instance();
  if (!application || QThread::currentThread() != application->thread())
    qFatal("AppServices: made off the application's thread or before the application object");

  settings_ = makeInstalled<SettingsStore>("SettingsStore", SettingsStore::appFilePath());
  StartupProbe::step("settings_loaded");
  credentials_ = std::move(credentials);
  keychain_ = makeInstalled<KeychainManager>("KeychainManager", *credentials_);
  diagnostics_ = makeInstalled<DiagnosticContextService>("DiagnosticContextService", *settings_);
  logger_ = makeInstalled<AppLogger>("AppLogger", Paths::logDirectory(), Clock::system(),
                                     AppLogger::UploadEnvironment{}, *diagnostics_);
  logger_->startUploads();
  StartupProbe::step("logger_started");
  config_ = makeInstalled<ConfigManager>("ConfigManager", *keychain_, *settings_, *diagnostics_,
                                         deployment);
  client_ = makeInstalled<ServerlessAPIClient>("ServerlessAPIClient", *config_, *keychain_,
                                               *settings_, *diagnostics_, Clock::system());
  featureConfig_ = makeInstalled<FeatureConfigService>("FeatureConfigService", *config_, *settings_,
                                                       *client_, sharedNetworkSession());
  state_ = makeInstalled<AppState>("AppState", *config_, *keychain_, *client_, *featureConfig_,
                                   *settings_, sharedNetworkSession(), Clock::system());
  goods_ = makeInstalled<GoodsService>("GoodsService", *client_, *config_, sharedNetworkSession());
  oauth_ = makeInstalled<OAuthManager>(
      "OAuthManager", *client_, *client_, client_->session(), *settings_,
      deployment.feishuOpenBaseURL, [](const QUrl& url) { QDesktopServices::openUrl(url); },
      OAuthManager::Options());
  qrLogin_ = makeInstalled<FeishuQRLoginManager>("FeishuQRLoginManager", *client_, *config_,
                                                 *settings_, Clock::system());
  toolDisplay_ = makeInstalled<ToolDisplayTable>("ToolDisplayTable", *settings_, *client_,
                                                 sharedNetworkSession());
  markdownCache_ = makeInstalled<MarkdownRenderCache>("MarkdownRenderCache");
  scheduledFolders_ = makeInstalled<ScheduledTaskFolders>("ScheduledTaskFolders");
  skillStore_ = makeInstalled<SkillStoreService>("SkillStoreService", *client_,
                                                 sharedNetworkSession(), *config_);
  chatEngine_ = makeInstalled<WebSocketChatService>(
      "WebSocketChatService",
      ChatEngineEnvironment{
          .config = *config_,
          .endpoint = *client_,
          .settings = *settings_,
          .deviceToken = [client = client_.get()] { return client->cachedToken(); },
          .clock = Clock::system(),
          .supportFolder = Paths::appSupportDirectory(),
          .taskFolders = scheduledFolders_.get()});
  sessionFolders_ = makeInstalled<SessionFolderRegistry>("SessionFolderRegistry", *config_,
                                                         Paths::appSupportDirectory());
  conversations_ = makeInstalled<ConversationService>(
      "ConversationService", *config_, *client_, *settings_, *chatEngine_, *sessionFolders_,
      Clock::system(), ConversationService::DelayScheduler{}, Paths::appSupportDirectory());
  containers_ = makeInstalled<ContainerService>(
      "ContainerService", *client_, sharedNetworkSession(), *sessionFolders_, Clock::system());
  artifacts_ = makeInstalled<ArtifactService>("ArtifactService", *client_, sharedNetworkSession());
  sidebar_ = std::make_unique<SidebarServices>(*client_, sharedNetworkSession());
  // The local actions serve the agent's tool calls in process and the spreadsheet viewer over
  // the loopback endpoint, which the launch starts.
  localActions_ =
      std::make_shared<NativeActionDispatcher>([this](const std::optional<QString>& folder) {
        if (shellHooks_ && shellHooks_->authorizedFolderChanged)
          shellHooks_->authorizedFolderChanged(folder);
      });
  actionServer_ = std::make_unique<NativeAPIServer>(localActions_, NativeAPIServer::Options{});
  computerUse_ = ComputerUseServices::make(*settings_, DesktopControl::system(),
                                           DesktopLauncher::system(), {});
  const DeploymentUpdates updateDeployment = DeploymentUpdates::current();
  auto updates = std::make_unique<UpdateService>(UpdateService::Environment{
      .network = sharedNetworkSession(),
      .defaults = *settings_,
      .logger = *logger_,
      .apiBaseURL = [this] { return config_->apiBaseURL(); },
      .applyCommonHeaders = [this](QNetworkRequest& request) { client_->applyCommonHeaders(request); },
      .platform = updateDeployment.platform,
      .releasePublicKey = updateDeployment.releasePublicKey,
      .currentVersion = [] { return BuildInfo::shortVersion(); },
      .notify =
          [this](const QString& id, const QString& title, const QString& body,
                 const QVariantMap& info) {
            if (!notifications_) return;
            NotificationManager::UserInfo userInfo;
            for (auto it = info.begin(); it != info.end(); ++it)
              userInfo.insert(it.key(), it.value().toString());
            notifications_->post(id, QStringLiteral("update"), title, body, userInfo);
          },
      .showInFileManager = &UpdateService::showInFileManager,
      .stagingFolder = [] { return Paths::privateTempDirectory(); },
  });
  updateService_ = updates.get();
  SharedInstance<UpdateCheckService>::install(*updates, "UpdateCheckService");
  updates_ = std::move(updates);
  menuBar_ = makeInstalled<MenuBarManager>("MenuBarManager", *settings_);
  windows_ = makeInstalled<MainWindowManager>("MainWindowManager", [this]() -> QWidget* {
    return new MainWindow(*this, *updates_, sidePanelContainer_);
  });
  shellHooks_ = std::make_unique<ShellHooks>();
  shellTargets_ = std::make_unique<ShellTargets>();
  const ConfirmAsker confirm = [this](const Confirmation& question,
                                      std::function<void(bool)> answer) {
    askToConfirm(confirmAsker_, question, std::move(answer));
  };
  notifier_ = std::make_unique<FreedesktopNotifier>();
  notifications_ = makeInstalled<NotificationManager>(
      "NotificationManager", *notifier_,
      NotificationManager::Environment{.state = *state_,
                                       .config = *config_,
                                       .windows = *windows_,
                                       .menuBar = *menuBar_,
                                       .targets = *shellTargets_});
  snapshots_ = std::make_unique<WindowSnapshot>();
  ingest_ =
      std::make_unique<IngestService>(IngestService::Environment{.state = *state_,
                                                                 .conversations = *conversations_,
                                                                 .containers = *containers_,
                                                                 .engine = *chatEngine_,
                                                                 .windows = *windows_,
                                                                 .targets = *shellTargets_,
                                                                 .confirm = confirm});
  handoffGate_ = std::make_unique<HandoffInflightGate>();
  router_ = std::make_unique<URLSchemeRouter>(URLSchemeRouter::Environment{
      .state = *state_,
      .config = *config_,
      .client = *client_,
      .conversations = *conversations_,
      .containers = *containers_,
      .engine = *chatEngine_,
      .windows = *windows_,
      .ingest = *ingest_,
      .snapshots = *snapshots_,
      .handoffGate = *handoffGate_,
      .targets = *shellTargets_,
      .confirm = confirm,
      .applyTheme =
          [this](ThemeMode mode) {
            if (!theme_) return;
            theme_->setThemeMode(mode);
            theme_->saveThemeMode();
            theme_->updateTheme();
          },
      .exportsFolder = exportsFolder(),
      .linkSnapshotsAllowed =
          [this] {
            return !qEnvironmentVariableIsEmpty("VELTO_SNAPSHOT") ||
                   settings_->value(QStringLiteral("diagnostics.link_snapshots")).toString() ==
                       QStringLiteral("true");
          },
      .after = {}});
  snapshotScenes_ = std::make_unique<SnapshotScenes>(SnapshotScenes::Environment{
      .state = *state_,
      .containers = *containers_,
      .engine = *chatEngine_,
      .windows = *windows_,
      .snapshots = *snapshots_,
      .targets = *shellTargets_,
      .setAuthorizedFolder =
          [actions = std::weak_ptr<NativeActionDispatcher>(localActions_)](
              const std::optional<QString>& folder) {
            if (const auto dispatcher = actions.lock()) dispatcher->setAuthorizedFolder(folder);
          },
      .after = {}});
  sidePanelContainer_ =
      sidePanelContainerFlagFrom(settings_->value(QStringLiteral("side_panel_container")));
  taskRunner_ = makeInstalled<TaskPollingService>(
      "TaskPollingService",
      TaskRunnerEnvironment{.client = *client_,
                            .config = *config_,
                            .settings = *settings_,
                            .clock = Clock::system(),
                            .screenCapture = ScreenCapture::system(),
                            .folders = *scheduledFolders_,
                            .logFolder = Paths::logDirectory(),
                            .temporaryFolder = Paths::privateTempDirectory()});
}

AppServices::~AppServices() {
  // The upload thread calls into the configuration, the client and the credential store.
  logger_->stopUploads();
  // The main window goes first: its views observe every service below.
  snapshotScenes_.reset();
  router_.reset();
  handoffGate_.reset();
  ingest_.reset();
  snapshots_.reset();
  destroyInstalled(notifications_);
  // The outward actions post through the notifier and the client; they let go of both first.
  if (localActions_) localActions_->setServiceAccess(nullptr);
  notifier_.reset();
  destroyInstalled(windows_);
  destroyInstalled(theme_);
  destroyInstalled(taskRunner_);
  destroyInstalled(menuBar_);
  destroyInstalled(updates_);
  actionServer_.reset();
  localActions_->setComputerUse(nullptr);
  computerUse_.reset();
  localActions_.reset();
  sidebar_.reset();
  destroyInstalled(artifacts_);
  destroyInstalled(containers_);
  destroyInstalled(conversations_);
  destroyInstalled(sessionFolders_);
  destroyInstalled(chatEngine_);
  destroyInstalled(skillStore_);
  destroyInstalled(scheduledFolders_);
  destroyInstalled(markdownCache_);
  destroyInstalled(toolDisplay_);
  destroyInstalled(qrLogin_);
  destroyInstalled(oauth_);
  destroyInstalled(goods_);
  destroyInstalled(state_);
  destroyInstalled(featureConfig_);
  destroyInstalled(client_);
  destroyInstalled(config_);
  destroyInstalled(logger_);
  destroyInstalled(diagnostics_);
  destroyInstalled(keychain_);
  credentials_.reset();
  destroyInstalled(settings_);
}

ThemeManager& AppServices::makeThemeManager() {
  if (!theme_)
    theme_ = makeInstalled<ThemeManager>("ThemeManager", *settings_, SystemAppearance::shared());
  return *theme_;
}

QString AppServices::exportsFolder() {
  return Paths::appSupportDirectory() + QStringLiteral("/exports");
}

ThemeManager& AppServices::theme() const {
  if (!theme_) qFatal("AppServices: the theme manager is asked for before it was made");
  return *theme_;
}
