#pragma once

#include <memory>

class AppDiagnostics;
class H5PanelParts;
class OfficeWorkspaceParts;
class SettingsArea;
class SidePanelBridge;
class EmbeddedWebHosts;
class WebDialogs;
class QNetworkAccessManager;
struct EmbeddedWebNeighbours;
struct WebChatNeighbours;
struct WebPageNeighbours;
class SidePanelServices;
class SidePanelWebLeases;
class WebPanelServices;
class WebViewActions;
class AppServices;
class AssetLibraryService;
class AssetPreview;
class AutoExpenseService;
class BrowserBridgeService;
class CloudPCConsent;
struct ActionCardNeighbours;
struct ChatWindowNeighbours;
class CloudPCControlStore;
class CloudPCResume;
class ComposerInputAssist;
class ComposerMentions;
class ComposerModel;
class ComposerModelChoice;
class ComposerSkills;
class HistoryImageFetch;
class MicRecorder;
class PanelExperts;
class PCMPlayer;
class SkillParamForm;
class VoiceModeController;
class VoiceService;
class VoiceTranscriptSender;
class BlueprintService;
class BlueprintSessionStore;
class DAChatViewModel;
class DAWebViewCache;
class PPTService;
class ProjectViewParts;
class PPTSessionStore;
class ServerPPTService;
class SwissPPTService;
class SwissPPTWebView;
class TravelService;
class TravelSessionStore;
class CliKeyService;
class CloudDocInboxService;
class CloudDocWindowRegistry;
class CompanyProjectsService;
class DesignService;
class KnowledgeService;
class LocalAttachmentRecord;
class MessageRowParts;
class PatternService;
class PelkoTasksService;
class PersonaDelegateService;
class PersonaFolderSyncer;
class SceneHallModel;
class SceneIconLoader;
class SceneSkillUse;

// The feature areas' services, made once by AppServices over its own services, in the order of
// the members below, and destroyed in reverse. Their constructors start nothing (no request, no
// timer, no thread): the areas' wiring binds them and the launch starts them.
class FeatureServices {
 public:
  explicit FeatureServices(AppServices& services);
  ~FeatureServices();
  FeatureServices(const FeatureServices&) = delete;
  FeatureServices& operator=(const FeatureServices&) = delete;

  AppDiagnostics& diagnostics() const { return *diagnostics_; }
  PatternService& pattern() const { return *pattern_; }
  CliKeyService& cliKeys() const { return *cliKeys_; }
  PelkoTasksService& taskBoard() const { return *taskBoard_; }
  SceneHallModel& sceneHall() const { return *sceneHall_; }
  DesignService& design() const { return *design_; }
  SceneSkillUse& sceneSkillUse() const { return *sceneSkillUse_; }
  SceneIconLoader& sceneIcons() const { return *sceneIcons_; }
  CloudDocInboxService& cloudDocInbox() const { return *cloudDocInbox_; }
  KnowledgeService& knowledge() const { return *knowledge_; }
  CloudDocWindowRegistry& cloudDocWindows() const { return *cloudDocWindows_; }
  CompanyProjectsService& companyProjects() const { return *companyProjects_; }
  PersonaDelegateService& personaDelegate() const { return *personaDelegate_; }
  PersonaFolderSyncer& personaFolderSyncer() const { return *personaFolderSyncer_; }
  AssetLibraryService& assetLibrary() const { return *assetLibrary_; }
  AssetPreview& assetPreview() const { return *assetPreview_; }
  PPTSessionStore& presentationStore() const { return *presentationStore_; }
  SwissPPTService& deckGenerator() const { return *deckGenerator_; }
  // The deck generator's engine page, made on the first call (it starts the web engine's
  // helper processes); none without a web engine.
  SwissPPTWebView* deckWebView();
  ServerPPTService& serverDecks() const { return *serverDecks_; }
  PPTService& presentationChat() const { return *presentationChat_; }
  BlueprintSessionStore& blueprintStore() const { return *blueprintStore_; }
  BlueprintService& blueprints() const { return *blueprints_; }
  DAChatViewModel& dataAnalysisChat() const { return *dataAnalysisChat_; }
  // The dashboard's cached web view: none before openDashboardCache made it.
  DAWebViewCache* dashboardCache() const { return dashboardCache_.get(); }
  // Made on the first call, when the centre first shows (the login window must start no web
  // engine process); none without a web engine.
  DAWebViewCache* openDashboardCache();
  AutoExpenseService& expense() const { return *expense_; }
  TravelSessionStore& travelStore() const { return *travelStore_; }
  TravelService& travel() const { return *travel_; }

  // The chat composer's state and its parts (the composer's children: they live with it).
  ComposerModel& composer() const { return *composer_; }
  ComposerSkills& composerSkills() const { return *composerSkills_; }
  ComposerMentions& composerMentions() const { return *composerMentions_; }
  ComposerModelChoice& composerModels() const { return *composerModels_; }
  ComposerInputAssist& composerAssist() const { return *composerAssist_; }
  HistoryImageFetch& historyImages() const { return *historyImages_; }
  SkillParamForm& skillForm() const { return *skillForm_; }
  VoiceService& voice() const { return *voice_; }
  VoiceModeController& voiceMode() const { return *voiceMode_; }
  VoiceTranscriptSender& voiceTranscripts() const { return *voiceTranscripts_; }
  PanelExperts& chatPanelExperts() const { return *chatPanelExperts_; }
  CloudPCConsent& cloudPCConsent() const { return *cloudPCConsent_; }
  // The action cards' neighbours, shared by every bar; bound by the chat panel's wiring.
  const std::shared_ptr<ActionCardNeighbours>& actionCards() const { return actionCards_; }
  // The small chat window's neighbours; bound by its wiring.
  const std::shared_ptr<ChatWindowNeighbours>& chatWindow() const { return chatWindow_; }
  CloudPCResume& cloudPCResume() const { return *cloudPCResume_; }
  // The run's cloud-PC control, which the side panel's cloud-PC tabs share.
  CloudPCControlStore& cloudPCControl() const { return *cloudPCControl_; }
  BrowserBridgeService& browserBridge() const { return *browserBridge_; }
  // The files this device attached (trusted when a sent file's card opens it in place).
  LocalAttachmentRecord& localAttachments() const { return *localAttachments_; }
  MessageRowParts& messageRows() const { return *messageRows_; }
  ProjectViewParts& projectViews() const { return *projectViews_; }

  // The side panel's services (its store, the agent's copy of its tabs, the business menu, the
  // web view registry) and the web panels.
  SidePanelServices& sidePanel() const { return *sidePanel_; }
  H5PanelParts& h5Panel() const { return *h5Panel_; }
  SidePanelBridge& sidePanelBridge() const { return *sidePanelBridge_; }
  // The web chat pages' neighbours, shared by every host's web chat bridge.
  const std::shared_ptr<WebChatNeighbours>& webChatNeighbours() const { return webChat_; }
  // The embedded sites' hosts' neighbours, shared by every host.
  const std::shared_ptr<EmbeddedWebNeighbours>& webHostNeighbours() const { return webHosts_; }
  // What the embedded sites' page requests reach, shared by every host's page requests.
  const std::shared_ptr<WebPageNeighbours>& webPageNeighbours() const { return webPages_; }
  // The embedded sites' hosts (each makes its web view on first use) and their network; none
  // once dropped at quit, so the pages go before the web engine's profile does.
  EmbeddedWebHosts* embeddedHosts() const { return embeddedHosts_.get(); }
  QNetworkAccessManager* webNetwork() const { return webNetwork_.get(); }
  void dropEmbeddedHosts();
  WebViewActions& webViewActions() const { return *webViewActions_; }
  WebPanelServices& webPanel() const { return *webPanel_; }
  // The office workspace, whose editors the side panel's tabs show.
  OfficeWorkspaceParts& office() const { return *office_; }
  // The web settings page's bridge over the services above.
  SettingsArea& settings() const { return *settings_; }

 private:
  void makeChatParts();
  void makeWebParts();

  AppServices& services_;
  std::unique_ptr<AppDiagnostics> diagnostics_;
  std::unique_ptr<PatternService> pattern_;
  std::unique_ptr<CliKeyService> cliKeys_;
  std::unique_ptr<PelkoTasksService> taskBoard_;
  std::unique_ptr<SceneHallModel> sceneHall_;
  std::unique_ptr<DesignService> design_;
  std::unique_ptr<SceneSkillUse> sceneSkillUse_;
  std::unique_ptr<SceneIconLoader> sceneIcons_;
  std::unique_ptr<CloudDocInboxService> cloudDocInbox_;
  std::unique_ptr<KnowledgeService> knowledge_;
  std::unique_ptr<CloudDocWindowRegistry> cloudDocWindows_;
  std::unique_ptr<CompanyProjectsService> companyProjects_;
  std::unique_ptr<PersonaDelegateService> personaDelegate_;
  std::unique_ptr<PersonaFolderSyncer> personaFolderSyncer_;
  std::unique_ptr<AssetLibraryService> assetLibrary_;
  std::unique_ptr<AssetPreview> assetPreview_;
  std::unique_ptr<PPTSessionStore> presentationStore_;
  std::unique_ptr<SwissPPTService> deckGenerator_;
  std::unique_ptr<SwissPPTWebView> deckWebView_;
  std::unique_ptr<ServerPPTService> serverDecks_;
  std::unique_ptr<PPTService> presentationChat_;
  std::unique_ptr<BlueprintSessionStore> blueprintStore_;
  std::unique_ptr<BlueprintService> blueprints_;
  std::unique_ptr<DAChatViewModel> dataAnalysisChat_;
  std::unique_ptr<DAWebViewCache> dashboardCache_;
  std::unique_ptr<AutoExpenseService> expense_;
  std::unique_ptr<TravelSessionStore> travelStore_;
  std::unique_ptr<TravelService> travel_;
  std::unique_ptr<ComposerModel> composer_;
  ComposerSkills* composerSkills_ = nullptr;
  ComposerMentions* composerMentions_ = nullptr;
  ComposerModelChoice* composerModels_ = nullptr;
  ComposerInputAssist* composerAssist_ = nullptr;
  HistoryImageFetch* historyImages_ = nullptr;
  std::unique_ptr<SkillParamForm> skillForm_;
  // The player goes after the voice service, which still uses it as it goes.
  std::unique_ptr<PCMPlayer> voicePlayer_;
  std::unique_ptr<VoiceService> voice_;
  std::unique_ptr<MicRecorder> microphone_;
  std::unique_ptr<VoiceModeController> voiceMode_;
  std::unique_ptr<VoiceTranscriptSender> voiceTranscripts_;
  std::unique_ptr<PanelExperts> chatPanelExperts_;
  std::unique_ptr<CloudPCConsent> cloudPCConsent_;
  std::shared_ptr<ActionCardNeighbours> actionCards_;
  std::shared_ptr<ChatWindowNeighbours> chatWindow_;
  std::unique_ptr<CloudPCResume> cloudPCResume_;
  std::unique_ptr<CloudPCControlStore> cloudPCControl_;
  std::unique_ptr<BrowserBridgeService> browserBridge_;
  std::unique_ptr<LocalAttachmentRecord> localAttachments_;
  std::unique_ptr<MessageRowParts> messageRows_;
  std::unique_ptr<ProjectViewParts> projectViews_;
  std::unique_ptr<SidePanelServices> sidePanel_;
  std::unique_ptr<H5PanelParts> h5Panel_;
  std::unique_ptr<SidePanelBridge> sidePanelBridge_;
  std::shared_ptr<WebChatNeighbours> webChat_;
  std::shared_ptr<EmbeddedWebNeighbours> webHosts_;
  std::shared_ptr<WebPageNeighbours> webPages_;
  std::unique_ptr<QNetworkAccessManager> webNetwork_;
  std::unique_ptr<WebDialogs> webDialogs_;
  std::unique_ptr<EmbeddedWebHosts> embeddedHosts_;
  std::unique_ptr<SidePanelWebLeases> webLeases_;
  std::unique_ptr<WebViewActions> webViewActions_;
  std::unique_ptr<WebPanelServices> webPanel_;
  std::unique_ptr<OfficeWorkspaceParts> office_;
  std::unique_ptr<SettingsArea> settings_;
};
