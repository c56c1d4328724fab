#include "app/AppServices.h"

#include "app/FeatureServices.h"
#include "app/HandoffInflightGate.h"
#include "app/IngestService.h"
#include "app/MainWindow.h"
#include "app/MenuBarManager.h"
#include "app/NotificationManager.h"
#include "app/ShellPorts.h"
#include "app/ShellTargets.h"
#include "app/SnapshotScenes.h"
#include "app/URLSchemeRouter.h"
#include "app/WindowSnapshot.h"
#include "app/launch/LoginServices.h"
#include "app/launch/MainWindowManager.h"
#include "app/launch/StartupProbe.h"
#include "diagnostics/UpdateCheckService.h"
#include "diagnostics/UpdateService.h"
#include "features/scenehall/GoodsService.h"
#include "platform/BuildInfo.h"
#include "platform/DeploymentUpdates.h"
#include "platform/FreedesktopNotifier.h"
#include "platform/pdftext/PdfPageText.h"

#include "account/FeishuQRLoginManager.h"
#include "account/OAuthManager.h"
#include "agent/computer-use/ComputerUseServices.h"
#include "agent/computer-use/DesktopLauncher.h"
#include "agent/server/NativeAPIServer.h"
#include "agent/server/NativeActionDispatcher.h"
#include "agent/server/ScopedPath.h"
#include "api/ServerlessAPIClient.h"
#include "chat/engine/CardOutcomes.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/FolderDigest.h"
#include "chat/engine/ScheduledTaskFolders.h"
#include "chat/engine/TaskPollingService.h"
#include "chat/engine/ToolDisplayTable.h"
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
#include "platform/ScreenCapture.h"
#include "platform/SettingsStore.h"
#include "platform/SharedInstance.h"
#include "platform/SharedNetworkSession.h"
#include "platform/SystemAppearance.h"
#include "sidebar/SidebarServices.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "ui/AppFont.h"
#include "ui/ThemeManager.h"
#include "web/sidepanel/SidePanelContainerFlag.h"
#include "workspace/skills/SkillStoreService.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QNetworkRequest>
#include <QThread>

AppServices::AppServices(const DeploymentSettings& deployment,
                         std::unique_ptr<CredentialStore> credentials, SystemAppearance* desktop)
    : ownedLogin_(std::make_unique<LoginServices>(deployment, std::move(credentials))),
      login_(ownedLogin_.get()) {
  // As the launch does before the signed-in program: the app's fonts, then the theme, which
  // the feature services' views read.
  registerAppFonts();
  ownedLogin_->makeThemeManager(desktop);
  makeServices(deployment);
}

AppServices::AppServices(LoginServices& login, const DeploymentSettings& deployment)
    : login_(&login) {
  makeServices(deployment);
}

void AppServices::makeServices(const DeploymentSettings& deployment) {
  // Replies, timers and observable state of these services belong to the application's thread.
  const QCoreApplication* application = QCoreApplication::instance();
  if (!application || QThread::currentThread() != application->thread())
    qFatal("AppServices: made off the application's thread or before the application object");

  goods_ = makeInstalled<GoodsService>("GoodsService", login_->client(), login_->config(),
                                       sharedNetworkSession());
  oauth_ = makeInstalled<OAuthManager>(
      "OAuthManager", login_->client(), login_->client(), login_->client().session(),
      login_->settings(), deployment.feishuOpenBaseURL,
      [](const QUrl& url) { QDesktopServices::openUrl(url); }, OAuthManager::Options());
  toolDisplay_ = makeInstalled<ToolDisplayTable>("ToolDisplayTable", login_->settings(),
                                                 login_->client(), sharedNetworkSession());
  markdownCache_ = makeInstalled<MarkdownRenderCache>("MarkdownRenderCache");
  scheduledFolders_ = makeInstalled<ScheduledTaskFolders>("ScheduledTaskFolders");
  skillStore_ = makeInstalled<SkillStoreService>("SkillStoreService", login_->client(),
                                                 sharedNetworkSession(), login_->config());
  FolderDigest::setPdfReader(&PdfPageText::read);
  // One book of the user's card decisions: the engine answers the cards by it and the message
  // views draw them from it.
  cardOutcomes_ = std::make_shared<CardOutcomes>(Paths::appSupportDirectory(), &login_->config());
  chatEngine_ = makeInstalled<WebSocketChatService>(
      "WebSocketChatService",
      ChatEngineEnvironment{
          .config = login_->config(),
          .endpoint = login_->client(),
          .settings = login_->settings(),
          .deviceToken = [client = &login_->client()] { return client->cachedToken(); },
          .clock = Clock::system(),
          .supportFolder = Paths::appSupportDirectory(),
          .taskFolders = scheduledFolders_.get(),
          .cardOutcomes = cardOutcomes_});
  // A folder in a credential or app location is refused as the file actions refuse it.
  sessionFolders_ = makeInstalled<SessionFolderRegistry>(
      "SessionFolderRegistry", login_->config(), Paths::appSupportDirectory(),
      [](const QString& canonical) {
        return ScopedPath::isProtectedLocation(canonical, ScopedPath::canonicalHome());
      });
  conversations_ = makeInstalled<ConversationService>(
      "ConversationService", login_->config(), login_->client(), login_->settings(), *chatEngine_,
      *sessionFolders_, Clock::system(), ConversationService::DelayScheduler{},
      Paths::appSupportDirectory());
  containers_ =
      makeInstalled<ContainerService>("ContainerService", login_->client(), sharedNetworkSession(),
                                      *sessionFolders_, Clock::system());
  artifacts_ =
      makeInstalled<ArtifactService>("ArtifactService", login_->client(), sharedNetworkSession());
  sidebar_ = std::make_unique<SidebarServices>(login_->client(), sharedNetworkSession());
  // The local actions serve the agent's tool calls in process and the spreadsheet viewer over
  // the loopback endpoint, which the launch starts.
  localActions_ =
      std::make_shared<NativeActionDispatcher>([this](const std::optional<QString>& folder) {
        if (shellPorts_) shellPorts_->projects->authorizedFolderChanged(folder);
      });
  actionServer_ = std::make_unique<NativeAPIServer>(localActions_, NativeAPIServer::Options{});
  computerUse_ = ComputerUseServices::make(login_->settings(), DesktopControl::system(),
                                           DesktopLauncher::system(), {});
  const DeploymentUpdates updateDeployment = DeploymentUpdates::current();
  auto updates = std::make_unique<UpdateService>(UpdateService::Environment{
      .network = sharedNetworkSession(),
      .defaults = login_->settings(),
      .logger = login_->logger(),
      .apiBaseURL = [this] { return login_->config().apiBaseURL(); },
      .applyCommonHeaders =
          [this](QNetworkRequest& request) { login_->client().applyCommonHeaders(request); },
      .platform = updateDeployment.platform,
      .releasePublicKey = updateDeployment.releasePublicKey,
      .currentVersion = [] { return BuildInfo::shortVersion(); },
      .showInFileManager = &UpdateService::showInFileManager,
      .stagingFolder = [] { return Paths::privateTempDirectory(); },
      // The runtime folder is emptied at logout: a package waiting for the user's install
      // lies where a restart of the machine leaves it.
      .handOffFolder =
          [] {
            const QString folder = Paths::cacheDirectory() + QStringLiteral("/update-packages");
            return Paths::ensurePrivateDirectory(folder) ? folder : QString();
          },
  });
  updateService_ = updates.get();
  SharedInstance<UpdateCheckService>::install(*updates, "UpdateCheckService");
  updates_ = std::move(updates);
  menuBar_ = makeInstalled<MenuBarManager>("MenuBarManager", login_->settings());
  // The main window from now on is the three-pane one; a window the launch shows already takes
  // its view when the start-up installs it (MainWindowView::installIn).
  login_->windows().setWindowFactory(
      [this]() -> QWidget* { return new MainWindow(*this, *updates_, sidePanelContainer_); });
  shellPorts_ = std::make_unique<ShellPorts>();
  shellTargets_ = std::make_unique<ShellTargets>();
  const ConfirmAsker confirm = [this](const Confirmation& question,
                                      std::function<void(bool)> answer) {
    askToConfirm(confirmAsker_, question, std::move(answer));
  };
  notifier_ = std::make_unique<FreedesktopNotifier>();
  notifications_ = makeInstalled<NotificationManager>(
      "NotificationManager", *notifier_,
      NotificationManager::Environment{.state = login_->state(),
                                       .config = login_->config(),
                                       .windows = login_->windows(),
                                       .menuBar = *menuBar_,
                                       .targets = *shellTargets_});
  snapshots_ = std::make_unique<WindowSnapshot>();
  ingest_ =
      std::make_unique<IngestService>(IngestService::Environment{.state = login_->state(),
                                                                 .conversations = *conversations_,
                                                                 .containers = *containers_,
                                                                 .engine = *chatEngine_,
                                                                 .windows = login_->windows(),
                                                                 .targets = *shellTargets_,
                                                                 .confirm = confirm});
  handoffGate_ = std::make_unique<HandoffInflightGate>();
  router_ = std::make_unique<URLSchemeRouter>(URLSchemeRouter::Environment{
      .state = login_->state(),
      .config = login_->config(),
      .client = login_->client(),
      .conversations = *conversations_,
      .containers = *containers_,
      .engine = *chatEngine_,
      .windows = login_->windows(),
      .ingest = *ingest_,
      .snapshots = *snapshots_,
      .handoffGate = *handoffGate_,
      .targets = *shellTargets_,
      .confirm = confirm,
      .applyTheme =
          [this](ThemeMode mode) {
            if (!login_->hasTheme()) return;
            login_->theme().setThemeMode(mode);
            login_->theme().saveThemeMode();
            login_->theme().updateTheme();
          },
      .exportsFolder = exportsFolder(),
      .linkSnapshotsAllowed =
          [this] {
            return !qEnvironmentVariableIsEmpty("VELTO_SNAPSHOT") ||
                   login_->settings()
                           .value(QStringLiteral("diagnostics.link_snapshots"))
                           .toString() == QStringLiteral("true");
          },
      .after = {}});
  snapshotScenes_ = std::make_unique<SnapshotScenes>(SnapshotScenes::Environment{
      .state = login_->state(),
      .containers = *containers_,
      .engine = *chatEngine_,
      .windows = login_->windows(),
      .snapshots = *snapshots_,
      .targets = *shellTargets_,
      .setAuthorizedFolder =
          [actions = std::weak_ptr<NativeActionDispatcher>(localActions_),
           record = &sessionFolders_->localFolders()](const std::optional<QString>& folder) {
            const auto dispatcher = actions.lock();
            if (!dispatcher) return;
            dispatcher->setAuthorizedFolder(folder && record->usable(*folder) ? folder
                                                                              : std::nullopt);
          },
      .after = {}});
  sidePanelContainer_ =
      sidePanelContainerFlagFrom(login_->settings().value(QStringLiteral("side_panel_container")));
  taskRunner_ = makeInstalled<TaskPollingService>(
      "TaskPollingService",
      TaskRunnerEnvironment{.client = login_->client(),
                            .config = login_->config(),
                            .settings = login_->settings(),
                            .clock = Clock::system(),
                            .screenCapture = ScreenCapture::system(),
                            .folders = *scheduledFolders_,
                            .logFolder = Paths::logDirectory(),
                            .temporaryFolder = Paths::privateTempDirectory()});
  features_ = std::make_unique<FeatureServices>(*this);
}

AppServices::~AppServices() {
  // The upload thread calls into the configuration, the client and the credential store.
  login_->logger().stopUploads();
  // The main window goes first: its views observe every service below.
  MainWindowManager& windows = login_->windows();
  windows.setWindowFactory({});
  windows.discardWindow();
  features_.reset();
  snapshotScenes_.reset();
  router_.reset();
  handoffGate_.reset();
  ingest_.reset();
  snapshots_.reset();
  destroyInstalled(notifications_);
  // The outward actions post through the notifier and the client; they let go of both first.
  if (localActions_) localActions_->releaseService();
  notifier_.reset();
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
  cardOutcomes_.reset();
  destroyInstalled(skillStore_);
  destroyInstalled(scheduledFolders_);
  destroyInstalled(markdownCache_);
  destroyInstalled(toolDisplay_);
  destroyInstalled(oauth_);
  destroyInstalled(goods_);
  ownedLogin_.reset();
}

ThemeManager& AppServices::makeThemeManager() {
  return login_->makeThemeManager();
}

QString AppServices::exportsFolder() {
  return Paths::appSupportDirectory() + QStringLiteral("/exports");
}

ThemeManager& AppServices::theme() const {
  return login_->theme();
}
