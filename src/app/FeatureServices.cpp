#include "app/FeatureServices.h"

#include "web/WebDialogs.h"
#include "web/host/EmbeddedWebHosts.h"

#include <QNetworkAccessManager>

#include "app/AppDiagnostics.h"
#include "app/AppServices.h"
#include "app/H5PanelParts.h"
#include "app/MessageRowParts.h"
#include "app/OfficeWorkspaceParts.h"
#include "app/ProjectViewParts.h"
#include "app/SettingsArea.h"
#include "app/SidePanelServices.h"
#include "app/WebPanelServices.h"
#include "app/wiring/Features.h"

#include "agent/server/ScopedPath.h"
#include "api/ServerlessAPIClient.h"
#include "bridge/BrowserBridgeService.h"
#include "chat/composer/ComposerModel.h"
#include "chat/composer/SkillParamForm.h"
#include "chat/engine/ChatEngine.h"
#include "chat/ui/AttachmentOpener.h"
#include "chat/ui/CloudPCConsent.h"
#include "chat/ui/CloudPCResume.h"
#include "chat/ui/PanelExperts.h"
#include "chat/voice/MicRecorder.h"
#include "chat/voice/PCMPlayer.h"
#include "chat/voice/VoiceModeController.h"
#include "chat/voice/VoiceService.h"
#include "chat/voice/VoiceTranscriptSender.h"
#include "core/ConfigManager.h"
#include "features/accesskeys/CliKeyService.h"
#include "features/assets/AssetLibraryService.h"
#include "features/assets/AssetPreview.h"
#include "features/clouddocs/CloudDocAuthCodes.h"
#include "features/clouddocs/CloudDocInboxService.h"
#include "features/clouddocs/CloudDocWindowRegistry.h"
#include "features/clouddocs/KnowledgeService.h"
#include "features/dataanalysis/DAChatViewModel.h"
#include "features/dataanalysis/DAWebViewCache.h"
#include "features/expense/AutoExpenseService.h"
#include "features/pattern/PatternService.h"
#include "features/scenehall/DesignService.h"
#include "features/scenehall/SceneHallModel.h"
#include "features/scenehall/SceneIconLoader.h"
#include "features/scenehall/SceneSkillUse.h"
#include "features/taskboard/PelkoTasksService.h"
#include "features/travel/TravelService.h"
#include "features/travel/TravelSessionStore.h"
#include "office/blueprints/BlueprintService.h"
#include "office/blueprints/BlueprintSessionStore.h"
#include "office/decks/SwissPPTService.h"
#include "office/decks/SwissPPTWebView.h"
#include "office/presentation/PPTService.h"
#include "office/presentation/PPTSessionStore.h"
#include "office/presentation/ServerPPTService.h"
#include "platform/Clock.h"
#include "platform/DeploymentWebPanelSettings.h"
#include "platform/Paths.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "ui/ThemeManager.h"
#include "web/WebProfile.h"
#include "web/sidepanel/CloudPCControlStore.h"
#include "web/sidepanel/SidePanelBridge.h"
#include "web/sidepanel/SidePanelWebLeases.h"
#include "web/sidepanel/WebViewActions.h"
#include "workspace/experts/CompanyProjectsService.h"
#include "workspace/personas/PersonaDelegateService.h"
#include "workspace/personas/PersonaFolderSyncer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPointer>
#include <QWidget>

namespace {

std::unique_ptr<CloudDocWindowRegistry> makeCloudDocWindows(AppServices& services) {
  CloudDocWindowEnvironment env;
  env.profile = []() -> QWebEngineProfile* {
    return WebProfile::unavailableReason() ? nullptr : WebProfile::shared();
  };
  env.baseURL = [&config = services.config()] { return config.docWebBaseURL(); };
  env.config = &services.config();
  env.inWindowHostSuffixes = DeploymentWebPanelSettings::current().reportWindowInViewHosts;
  env.openInBrowser = Wiring::openWebAddress;
  auto codes = std::make_shared<CloudDocAuthCodes>(services.client(), services.config(),
                                                   sharedNetworkSession());
  env.fetchAuthCode = [codes](CloudDocAuthCodes::Completion done) {
    codes->fetch(std::move(done));
  };
  return std::make_unique<CloudDocWindowRegistry>(std::move(env));
}

std::optional<QString> pickPersonaFolder() {
  if (QWidget* window = QApplication::activeWindow()) window->raise();
  QFileDialog dialog(
      nullptr, QStringLiteral("选一个文件夹：里面的文档（md / txt / pdf / Office…）会同步进你的"
                              "分身，本机文件一个字节不动"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("关联"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

std::unique_ptr<PersonaFolderSyncer> makePersonaFolderSyncer(AppServices& services) {
  PersonaFolderSyncer::Environment environment;
  environment.pickFolder = pickPersonaFolder;
  environment.isProtectedLocation = [](const QString& canonical) {
    return ScopedPath::isProtectedLocation(canonical, ScopedPath::canonicalHome());
  };
  environment.owner = &services.config();
  return std::make_unique<PersonaFolderSyncer>(
      services.client(), sharedNetworkSession(),
      PersonaLocalLedgerStore(PersonaLocalLedgerStore::defaultDirectory()), Clock::system(),
      PersonaFolderSyncer::Timings{}, environment);
}

// A side chat's tokens count towards the chat session's usage.
std::function<void(qint64, qint64)> sessionTokenCounters(WebSocketChatService& chatEngine) {
  return [engine = QPointer(&chatEngine)](qint64 input, qint64 output) {
    if (!engine) return;
    engine->addSessionTokens(input, output);
  };
}

}  // namespace

FeatureServices::FeatureServices(AppServices& services) : services_(services) {
  ServerlessAPIClient& client = services.client();
  QNetworkAccessManager& network = sharedNetworkSession();
  ConfigManager& config = services.config();
  AppState& state = services.state();

  diagnostics_ = std::make_unique<AppDiagnostics>(services);
  pattern_ = std::make_unique<PatternService>(client, network);
  cliKeys_ = std::make_unique<CliKeyService>(client, client, network, config);
  taskBoard_ = std::make_unique<PelkoTasksService>(client, network, config);
  sceneHall_ = std::make_unique<SceneHallModel>(client, config, Clock::system());
  design_ = std::make_unique<DesignService>(client, network, config, services.settings(),
                                            Clock::system(), DesignService::defaultPollInterval);
  sceneSkillUse_ = std::make_unique<SceneSkillUse>(state, *sceneHall_);
  sceneIcons_ = std::make_unique<SceneIconLoader>(network);
  cloudDocInbox_ = std::make_unique<CloudDocInboxService>(client, network, config);
  knowledge_ = std::make_unique<KnowledgeService>(client, network, config);
  cloudDocWindows_ = makeCloudDocWindows(services);
  companyProjects_ = std::make_unique<CompanyProjectsService>(client, network);
  companyProjects_->setOwner(&config);
  personaDelegate_ = std::make_unique<PersonaDelegateService>(client, network, config, state);
  personaFolderSyncer_ = makePersonaFolderSyncer(services);
  assetLibrary_ = std::make_unique<AssetLibraryService>(client, network, config, state);
  assetPreview_ = std::make_unique<AssetPreview>(network, Paths::privateTempDirectory());
  presentationStore_ = std::make_unique<PPTSessionStore>(
      config, Paths::appSupportDirectory() + QStringLiteral("/ppt_sessions"));
  deckGenerator_ = std::make_unique<SwissPPTService>(SwissPPTService::Environment{
      .endpoint = client,
      .session = network,
      .config = config,
      .store = *presentationStore_,
      .checkpointBase = Paths::appSupportDirectory() + QStringLiteral("/swiss_ppt_ckpt")});
  serverDecks_ = std::make_unique<ServerPPTService>(
      ServerPPTService::Environment{.endpoint = client,
                                    .session = network,
                                    .config = config,
                                    .features = services.featureConfig(),
                                    .deckPage = *deckGenerator_,
                                    .schedule = {}});
  // The presentation and blueprint chats stream on the same service and count into the chat
  // engine's session tokens.
  const DeDirodStream::Connection generatorStreams{
      .endpoint = client,
      .session = network,
      .tokenCounters = sessionTokenCounters(services.chatEngine())};
  presentationChat_ =
      std::make_unique<PPTService>(PPTService::Environment{.stream = generatorStreams,
                                                           .client = client,
                                                           .config = config,
                                                           .features = services.featureConfig(),
                                                           .store = *presentationStore_,
                                                           .server = *serverDecks_,
                                                           .deckPage = *deckGenerator_});
  blueprintStore_ = std::make_unique<BlueprintSessionStore>(
      config, Paths::appSupportDirectory() + QStringLiteral("/blueprint_sessions"));
  blueprints_ = std::make_unique<BlueprintService>(BlueprintService::Environment{
      .stream = generatorStreams, .client = client, .config = config, .store = *blueprintStore_});
  dataAnalysisChat_ = std::make_unique<DAChatViewModel>(DAChatViewModel::Environment{
      .network = network, .endpoint = client, .config = config, .settings = services.settings()});
  expense_ = std::make_unique<AutoExpenseService>(
      AutoExpenseService::Environment{.endpoint = client, .session = network, .config = config});
  travelStore_ = std::make_unique<TravelSessionStore>(
      config, Paths::appSupportDirectory() + QStringLiteral("/travel_sessions"));
  travel_ = std::make_unique<TravelService>(
      TravelService::Environment{.endpoint = client,
                                 .session = network,
                                 .config = config,
                                 .store = *travelStore_,
                                 .clock = Clock::system(),
                                 .tokenCounters = sessionTokenCounters(services.chatEngine())});
  makeChatParts();
  makeWebParts();
  office_ = std::make_unique<OfficeWorkspaceParts>(services, sidePanel_->store);
  settings_ =
      std::make_unique<SettingsArea>(services, SettingsArea::Areas{.diagnostics = *diagnostics_,
                                                                   .voice = *voice_,
                                                                   .keys = *cliKeys_,
                                                                   .bridge = *browserBridge_,
                                                                   .persona = *personaDelegate_});
}

SwissPPTWebView* FeatureServices::deckWebView() {
  if (deckWebView_ || WebProfile::unavailableReason()) return deckWebView_.get();
  deckWebView_ =
      std::make_unique<SwissPPTWebView>(*deckGenerator_, WebProfile::shared(),
                                        [](const QUrl& url) { QDesktopServices::openUrl(url); });
  SwissPPTWebView* host = deckWebView_.get();
  ThemeManager& theme = services_.theme();
  host->setDarkTheme(theme.isDarkMode());
  QObject::connect(&theme, &ThemeManager::themeChanged, host,
                   [host, &theme] { host->setDarkTheme(theme.isDarkMode()); });
  return host;
}

DAWebViewCache* FeatureServices::openDashboardCache() {
  if (!dashboardCache_ && !WebProfile::unavailableReason())
    dashboardCache_ = std::make_unique<DAWebViewCache>(WebProfile::shared());
  return dashboardCache_.get();
}

FeatureServices::~FeatureServices() {
  settings_.reset();
  office_.reset();
  embeddedHosts_.reset();
  webPanel_.reset();
  webViewActions_.reset();
  webLeases_.reset();
  sidePanelBridge_.reset();
  h5Panel_.reset();
  sidePanel_.reset();
  // The engine lets go of the bridge before it goes.
  services_.chatEngine().browserBridge().bind(nullptr);
  projectViews_.reset();
  messageRows_.reset();
  localAttachments_.reset();
  browserBridge_.reset();
  cloudPCControl_.reset();
  cloudPCResume_.reset();
  cloudPCConsent_.reset();
  chatPanelExperts_.reset();
  voiceTranscripts_.reset();
  voiceMode_.reset();
  microphone_.reset();
  voice_.reset();
  voicePlayer_.reset();
  skillForm_.reset();
  composer_.reset();
  travel_.reset();
  travelStore_.reset();
  expense_.reset();
  dashboardCache_.reset();
  dataAnalysisChat_.reset();
  blueprints_.reset();
  blueprintStore_.reset();
  presentationChat_.reset();
  serverDecks_.reset();
  deckWebView_.reset();
  deckGenerator_.reset();
  presentationStore_.reset();
  assetPreview_.reset();
  assetLibrary_.reset();
  personaFolderSyncer_.reset();
  personaDelegate_.reset();
  companyProjects_.reset();
  cloudDocWindows_.reset();
  knowledge_.reset();
  cloudDocInbox_.reset();
  sceneIcons_.reset();
  sceneSkillUse_.reset();
  design_.reset();
  sceneHall_.reset();
  taskBoard_.reset();
  cliKeys_.reset();
  pattern_.reset();
  diagnostics_.reset();
}
