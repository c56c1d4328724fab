#pragma once

#include "api/VipActivePackage.h"
#include "core/AppLogger.h"
#include "core/Notices.h"
#include "core/ObservableField.h"
#include "core/Port.h"
#include "state/ApiCallRecord.h"
#include "state/AppStateNeighbours.h"
#include "state/BubbleColor.h"
#include "state/ChatDraft.h"
#include "state/FeatureConfig.h"
#include "state/ForceUsageStats.h"
#include "state/ForcedSkill.h"
#include "state/H5PreviewInfo.h"
#include "state/MessageImage.h"
#include "state/OfficeDraftRecovery.h"
#include "state/PersonaBadgeNotice.h"
#include "state/ResumableDeckGenerator.h"
#include "state/ServiceStatus.h"
#include "state/TenantResetSlot.h"
#include "state/ThirdPanel.h"
#include "state/UsageDayRecord.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class ConfigManager;
class FeatureConfigService;
class KeychainManager;
class QNetworkAccessManager;
class QTimer;
class ServerlessAPIClient;
class SettingsStore;
class TenantResettable;
struct ParamPanelPush;

// The app's one observable model: identity and tenant, Feishu binding, which centre or panel
// shows, what other features hand to the composer, the toast, service health, plan and usage,
// and the tenant's feature configuration. Main thread only; every view observes it through
// the properties below and every feature writes it there.
//
// Its calls into other areas go through its ports (AppStateNeighbours.h) and the tenant-reset
// registrations, so that services plug in as they land and tests put recording fakes in their
// place; what it only reports are its signals.
class AppState : public QObject {
  Q_OBJECT

 public:
  using ForcedSkill = ::ForcedSkill;
  using ThirdPanel = ::ThirdPanel;
  using H5PreviewInfo = ::H5PreviewInfo;
  using OptionalString = std::optional<QString>;
  using MessageImages = QList<MessageImage>;
  using ChatDrafts = QMap<QString, ChatDraft>;
  using OptionalForcedSkill = std::optional<ForcedSkill>;
  using OptionalH5PreviewInfo = std::optional<H5PreviewInfo>;
  using OptionalForceUsageStats = std::optional<ForceUsageStats>;
  using OptionalVipActivePackage = std::optional<VipActivePackage>;
  using UsageDays = QList<UsageDayRecord>;
  using ApiCalls = QList<ApiCallRecord>;
  using AppIds = QSet<QString>;
  // Runs `step` on the main thread once `delay` has passed.
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  // Identity and sign-in
  VELTO_OBSERVABLE(bool, isAuthenticated, setIsAuthenticated, false)
  // The keyring did not keep this run's sign-in: the window's notice strip says so until the
  // user dismisses it (once per run).
  VELTO_OBSERVABLE(bool, credentialsNotKept, setCredentialsNotKept, false)
  VELTO_OBSERVABLE(OptionalString, deviceId, setDeviceId, std::nullopt)
  VELTO_OBSERVABLE(OptionalString, userName, setUserName, std::nullopt)
  VELTO_OBSERVABLE(OptionalString, userUnionId, setUserUnionId, std::nullopt)
  VELTO_OBSERVABLE(OptionalString, tenantUnionId, setTenantUnionId, std::nullopt)
  VELTO_OBSERVABLE(OptionalString, userAvatarURL, setUserAvatarURL, std::nullopt)
  VELTO_OBSERVABLE(OptionalString, tenantName, setTenantName, std::nullopt)
  VELTO_OBSERVABLE(bool, isCheckingAuth, setIsCheckingAuth, true)

  // Feishu binding
  VELTO_OBSERVABLE(bool, feishuAuthorized, setFeishuAuthorized, false)
  VELTO_OBSERVABLE(bool, feishuAuthChecked, setFeishuAuthChecked, false)
  VELTO_OBSERVABLE(bool, feishuAvailable, setFeishuAvailable, true)
  VELTO_OBSERVABLE(OptionalString, feishuActionHint, setFeishuActionHint, std::nullopt)
  VELTO_OBSERVABLE(OptionalString, feishuBindPromptTenant, setFeishuBindPromptTenant, std::nullopt)
  VELTO_OBSERVABLE(bool, settingsFocusFeishuBind, setSettingsFocusFeishuBind, false)

  // Settings page and full-page centres; showing the settings page ends a zoomed preview.
  VELTO_OBSERVABLE_THEN(bool, showingPreferences, setShowingPreferences, false,
                        if (showingPreferences_) setPreviewZoomed(false))
  VELTO_OBSERVABLE(OptionalString, preferencesJumpTab, setPreferencesJumpTab, std::nullopt)
  VELTO_OBSERVABLE(bool, showingSkillStore, setShowingSkillStore, false)
  VELTO_OBSERVABLE(bool, showingDesignCenter, setShowingDesignCenter, false)
  VELTO_OBSERVABLE(bool, showingSceneHall, setShowingSceneHall, false)
  VELTO_OBSERVABLE(bool, showingDataAnalysis, setShowingDataAnalysis, false)
  VELTO_OBSERVABLE(bool, showingOfficeCenter, setShowingOfficeCenter, false)
  VELTO_OBSERVABLE(bool, showingUsageCenter, setShowingUsageCenter, false)
  VELTO_OBSERVABLE(bool, showingCanvas, setShowingCanvas, false)
  VELTO_OBSERVABLE(bool, showingKnowledgeCenter, setShowingKnowledgeCenter, false)
  VELTO_OBSERVABLE(bool, showingPatternCenter, setShowingPatternCenter, false)
  VELTO_OBSERVABLE(bool, showingPelkoTasks, setShowingPelkoTasks, false)
  VELTO_OBSERVABLE(bool, showingAssetLibrary, setShowingAssetLibrary, false)
  VELTO_OBSERVABLE(bool, showingCloudDocInbox, setShowingCloudDocInbox, false)
  VELTO_OBSERVABLE(bool, showingSelfPersona, setShowingSelfPersona, false)
  VELTO_OBSERVABLE(QString, selfPersonaWebPath, setSelfPersonaWebPath, QStringLiteral("/persona"))
  VELTO_OBSERVABLE(QString, assetLibraryWebPath, setAssetLibraryWebPath,
                   QStringLiteral("/assetLibrary?inbox=0"))

  // Composer hand-offs
  VELTO_OBSERVABLE(MessageImages, pendingChatAttachments, setPendingChatAttachments, {})
  VELTO_OBSERVABLE(OptionalString, pendingChatDraft, setPendingChatDraft, std::nullopt)
  VELTO_OBSERVABLE(ChatDrafts, chatDrafts, setChatDrafts, {})
  VELTO_OBSERVABLE(OptionalForcedSkill, pendingForcedSkill, setPendingForcedSkill, std::nullopt)

  // Projects, experts and the chat's selection
  VELTO_OBSERVABLE(bool, showingProjectsCenter, setShowingProjectsCenter, false)
  VELTO_OBSERVABLE(bool, showingExpertsCenter, setShowingExpertsCenter, false)
  VELTO_OBSERVABLE(OptionalString, openedProjectId, setOpenedProjectId, std::nullopt)
  VELTO_OBSERVABLE(OptionalString, openedCompanyProjectId, setOpenedCompanyProjectId, std::nullopt)
  VELTO_OBSERVABLE(bool, showingMyTodos, setShowingMyTodos, false)
  VELTO_OBSERVABLE(OptionalString, activeContainerId, setActiveContainerId, std::nullopt)
  VELTO_OBSERVABLE(OptionalString, openedExpertId, setOpenedExpertId, std::nullopt)
  VELTO_OBSERVABLE(OptionalString, activeAgentId, setActiveAgentId, std::nullopt)

  // Service status and toast
  VELTO_OBSERVABLE(ServiceStatus, localServiceStatus, setLocalServiceStatus, ServiceStatus::unknown)
  VELTO_OBSERVABLE(ServiceStatus, remoteServiceStatus, setRemoteServiceStatus,
                   ServiceStatus::unknown)
  VELTO_OBSERVABLE(OptionalString, bubbleMessage, setBubbleMessage, std::nullopt)
  VELTO_OBSERVABLE(BubbleColor, bubbleColor, setBubbleColor, BubbleColor::info)
  VELTO_OBSERVABLE(bool, showBubble, setShowBubble, false)

  // Windows, updates and permissions
  VELTO_OBSERVABLE(bool, updateAvailable, setUpdateAvailable, false)
  VELTO_OBSERVABLE(bool, updateReady, setUpdateReady, false)
  VELTO_OBSERVABLE(bool, isChatWindowOpen, setIsChatWindowOpen, false)
  VELTO_OBSERVABLE(bool, showingComputerUseAuth, setShowingComputerUseAuth, false)
  VELTO_OBSERVABLE(bool, showingBrowserBridgeSetup, setShowingBrowserBridgeSetup, false)
  VELTO_OBSERVABLE(AppIds, authorizedApps, setAuthorizedApps, {})

  // Plan and usage
  VELTO_OBSERVABLE(OptionalForceUsageStats, forceStats, setForceStats, std::nullopt)
  VELTO_OBSERVABLE(OptionalVipActivePackage, vipPackage, setVipPackage, std::nullopt)
  VELTO_OBSERVABLE(UsageDays, usageHistory, setUsageHistory, {})
  VELTO_OBSERVABLE(bool, isFetchingHistory, setIsFetchingHistory, false)
  VELTO_OBSERVABLE(bool, isFetchingStats, setIsFetchingStats, false)
  VELTO_OBSERVABLE(ApiCalls, todayCalls, setTodayCalls, {})
  VELTO_OBSERVABLE(bool, isFetchingTodayCalls, setIsFetchingTodayCalls, false)
  VELTO_OBSERVABLE(bool, forceDetailEnabled, setForceDetailEnabled, false)

  // Third column and preview
  VELTO_OBSERVABLE(ThirdPanel, thirdPanel, setThirdPanel, {})
  VELTO_OBSERVABLE(OptionalString, previewFilePath, setPreviewFilePath, std::nullopt)
  VELTO_OBSERVABLE(bool, previewZoomed, setPreviewZoomed, false)
  VELTO_OBSERVABLE(bool, previewSourceMode, setPreviewSourceMode, false)
  VELTO_OBSERVABLE(double, previewHostWidth, setPreviewHostWidth, 0)
  VELTO_OBSERVABLE(OptionalH5PreviewInfo, h5PreviewPanel, setH5PreviewPanel, std::nullopt)

  // Feature configuration
  VELTO_OBSERVABLE(FeatureConfig, featureConfig, setFeatureConfig, FeatureConfig::empty())
  VELTO_OBSERVABLE(bool, featureConfigReady, setFeatureConfigReady, true)

  // Internals
  VELTO_OBSERVABLE(bool, isSwitchingTenant, setIsSwitchingTenant, false)

 public:
  static constexpr int maxChatDrafts = 8;
  static constexpr std::chrono::seconds serviceStatusInterval{30};
  static constexpr std::chrono::seconds serviceProbeTimeout{5};

  // Plain fields.
  OfficeDraftRecovery<MessageImage> officeDraftRecovery;
  bool draftSurvivesNextSessionChange = false;
  int chatDraftSeq = 0;
  int vipFetchGeneration = 0;
  bool feishuAuthInFlight = false;
  std::optional<QUuid> feishuAuthRequestID;
  std::optional<qint64> lastFeishuAuthCheckAt;  // msecs since the epoch

  // `usageSession` carries the usage, plan-figure and probe requests. Without `scheduler`
  // delayed steps run on timers of the main thread. Creating the state starts nothing:
  // start() runs the start-up once the ports are bound.
  AppState(ConfigManager& config, KeychainManager& keychain, ServerlessAPIClient& client,
           FeatureConfigService& featureConfigService, SettingsStore& settings,
           QNetworkAccessManager& usageSession, const Clock& clock, DelayScheduler scheduler = {},
           QObject* parent = nullptr);
  ~AppState() override;

  // The app's state, made by the app at start-up; fails loudly where the app made none.
  static AppState& shared();

  using SessionsPort = Port<AppStateSessions, NullAppStateSessions>;
  using WebPagesPort = Port<AppStateWebPages, NullAppStateWebPages>;
  using PersonaRoutesPort = Port<AppStatePersonaRoutes, NullAppStatePersonaRoutes>;
  using OfficeEditorsPort = Port<AppStateOfficeEditors, NullAppStateOfficeEditors>;
  using AuthorizationPort = Port<AppStateAuthorization, NullAppStateAuthorization>;
  using ActivationPort = Port<AppStateActivation, NullAppStateActivation>;
  using MenuPort = Port<AppStateMenu, NullAppStateMenu>;
  using UpdatesPort = Port<AppStateUpdates, NullAppStateUpdates>;
  using TaskBoardPort = Port<AppStateTaskBoard, NullAppStateTaskBoard>;
  using SceneHallPort = Port<AppStateSceneHall, NullAppStateSceneHall>;
  using ToolDisplayPort = Port<AppStateToolDisplay, NullAppStateToolDisplay>;
  using CompanyProjectsPort = Port<AppStateCompanyProjects, NullAppStateCompanyProjects>;
  using DesignCapabilitiesPort = Port<AppStateDesignCapabilities, NullAppStateDesignCapabilities>;
  using TravelPromptPort = Port<AppStateTravelPrompt, NullAppStateTravelPrompt>;
  using FilePreviewPort = Port<AppStateFilePreview, NullAppStateFilePreview>;
  using PersonaBadgePort = Port<PersonaBadgeNotice, NullPersonaBadgeNotice>;
  using DeckGeneratorPort = Port<ResumableDeckGenerator, NullResumableDeckGenerator>;
  SessionsPort& sessions() { return sessions_; }
  WebPagesPort& webPages() { return webPages_; }
  PersonaRoutesPort& personaRoutes() { return personaRoutes_; }
  OfficeEditorsPort& officeEditors() { return officeEditors_; }
  AuthorizationPort& authorization() { return authorization_; }
  ActivationPort& activation() { return activation_; }
  MenuPort& menu() { return menu_; }
  UpdatesPort& updates() { return updates_; }
  TaskBoardPort& taskBoard() { return taskBoard_; }
  SceneHallPort& sceneHall() { return sceneHall_; }
  ToolDisplayPort& toolDisplay() { return toolDisplay_; }
  CompanyProjectsPort& companyProjects() { return companyProjects_; }
  DesignCapabilitiesPort& designCapabilities() { return designCapabilities_; }
  TravelPromptPort& travelPrompt() { return travelPrompt_; }
  FilePreviewPort& filePreview() { return filePreview_; }
  PersonaBadgePort& personaBadge() { return personaBadge_; }
  DeckGeneratorPort& deckGenerator() { return deckGenerator_; }
  // Each port with whether the app bound it.
  QList<PortState> ports() const;
  // Registers the service that fills `slot` of the tenant reset, replacing an earlier one.
  void registerTenantReset(TenantResetSlot slot, TenantResettable* service);
  // What is registered; none where nothing is.
  TenantResettable* tenantReset(TenantResetSlot slot) const;

  // The user's union id for a reader on another thread (the log upload): it reads a copy kept
  // under a lock, never waits for the main thread, and answers none once the state is gone.
  std::function<std::optional<QString>()> unionIdReader() const;

  // When the state was created, in msecs since the epoch; the greeting waits for it.
  qint64 startupTime() const { return startupTime_; }

  // Start-up, sign-in and sign-out
  // The start-up steps; runs once, later calls do nothing.
  void start();
  void checkAuthStatus();
  void openSettingsForFeishuBind();
  void startFeishuOAuth();
  void handleOAuthResult(const AppStateAuthorization::Result& result);
  // Keeps a sign-in's credentials (keychain) and identity (configuration, saved, with the
  // tenant name and avatar only when the sign-in names them; the avatar is downloaded), then
  // has the client reload its token and replay what waited for it. Every sign-in path ends
  // here before the sign-in is checked again. Where no keyring kept them, `state` tells the
  // user once why the sign-in will not outlive this run.
  static void storeSignIn(const OAuthData& data, ConfigManager& config, KeychainManager& keychain,
                          ServerlessAPIClient& client, QPointer<AppState> state = {});
  // The bubble shown the first time in a run that the keyring kept no sign-in.
  static QString credentialsNotKeptText();
  void logout();

  // Tenant switching and feature configuration
  void switchTenant(const QString& code, const QString& name);
  void resetForTenantChange();
  void loadFeatureConfig(std::function<void()> done = {});
  // Answers true when the fetched configuration equals the one showing, false when it
  // differed and was applied, none when nothing was applied.
  void refreshFeatureConfig(std::function<void(std::optional<bool>)> done);
  void applyFeatureConfig(const FeatureConfig& config);

  // Centres, panels, toast and hand-offs
  // Shows the toast; a duration of 0 or less keeps it. Every call schedules its own hide and
  // posts the notice (`bubblePosted`): the mascot's bubble is off by default, so the main
  // window's notice strip is where the user sees it.
  void showBubble(const QString& message, BubbleColor color, double seconds);
  // The mascot's own words (its greeting, its prompt to tap it, a drop's hint): on its bubble
  // only, as they speak of the mascot and mean nothing where it is not shown.
  void showMascotBubble(const QString& message, BubbleColor color, double seconds);
  void closeAllCenters();
  void closeProjectsAndExperts();
  bool noCenterOpen() const;
  void openCompanyProject(const QString& projectId);
  void openMyTodos();
  void openPelkoTasks(const std::optional<QString>& taskId = std::nullopt);
  void openDocInbox(const QString& path);
  void openFilePreview(const QString& path);
  void closeFilePreview();
  void saveChatDraft(const std::optional<QString>& sessionKey, const QString& text,
                     const QList<MessageImage>& images);
  void handleParamPanelPush(const ParamPanelPush& push, const std::optional<QString>& sessionId,
                            std::function<void()> fallback = {});
  // Keeps an unsent turn of (account scope, session) in officeDraftRecovery: the text after a
  // blank line behind what is kept, images whose id is not kept yet.
  void recoverOfficeDraft(const QString& scope, const QString& sessionId, const QString& text,
                          const QList<MessageImage>& images);
  // Tells the chat panel that an unsent message of the session was handed back to
  // officeDraftRecovery.
  void postOfficeSendRecovered(const QString& sessionId);
  bool isAppAuthorized(const QString& bundleIdentifier) const;
  void showGreeting();
  void showFeishuAuthPrompt();

  // Usage, plan and service status
  void startServiceStatusTimer();
  // A probe without an answer within `timeout` counts as the service being down.
  void checkRemoteService(std::chrono::milliseconds timeout = serviceProbeTimeout);
  void fetchTodayUsage();
  void fetchTodayCalls(int pageSize);
  void fetchUsageHistory(int days);
  void refreshVipPackage();

  // Feishu binding and profile
  void applyTenantName(const std::optional<QString>& name);
  void refreshFeishuAuthStatus(bool force);
  void refreshProfile(bool force);

 Q_SIGNALS:
  void officeSendRecovered(const QString& sessionId);
  // Every `showBubble`, a repeat too, for the main window's notice strip.
  void bubblePosted(const QString& message, BubbleColor color);
  // Notices: a sign-out cleared the identity; the tenant switched to `tenantCode` (before the
  // tenant's services are reset).
  void identityCleared();
  void tenantSwitched(const QString& tenantCode);

 private:
  void applyAuthStatus();
  void schedule(std::chrono::milliseconds delay, std::function<void()> step);
  void clearIdentityHandOffs();
  void resetService(TenantResetSlot slot);
  void fetchDesignCapabilities();
  void log(const QString& message, AppLogger::Level level = AppLogger::Level::info);
  bool sidePanelContainerOn() const;
  // The configured tenant code without leading and trailing spaces and tabs; empty without one.
  QString trimmedTenantCode() const;
  // Whether a reply asked for at `generation` for `tenant` still belongs to who is signed in.

  ConfigManager& config_;
  KeychainManager& keychain_;
  ServerlessAPIClient& client_;
  FeatureConfigService& featureConfigService_;
  SettingsStore& settings_;
  QNetworkAccessManager& usageSession_;
  const Clock& clock_;
  DelayScheduler scheduler_;
  const qint64 startupTime_;

  SessionsPort sessions_{"state.sessions"};
  WebPagesPort webPages_{"state.webPages"};
  PersonaRoutesPort personaRoutes_{"state.personaRoutes"};
  OfficeEditorsPort officeEditors_{"state.officeEditors"};
  AuthorizationPort authorization_{"state.authorization"};
  ActivationPort activation_{"state.activation"};
  MenuPort menu_{"state.menu"};
  UpdatesPort updates_{"state.updates"};
  TaskBoardPort taskBoard_{"state.taskBoard"};
  SceneHallPort sceneHall_{"state.sceneHall"};
  ToolDisplayPort toolDisplay_{"state.toolDisplay"};
  CompanyProjectsPort companyProjects_{"state.companyProjects"};
  DesignCapabilitiesPort designCapabilities_{"state.designCapabilities"};
  TravelPromptPort travelPrompt_{"state.travelPrompt"};
  FilePreviewPort filePreview_{"state.filePreview"};
  PersonaBadgePort personaBadge_{"state.personaBadge"};
  DeckGeneratorPort deckGenerator_{"state.deckGenerator"};
  // The notices above, each reported while nothing listens to it.
  Notices notices_{this, "state", &AppState::identityCleared, &AppState::tenantSwitched};
  std::array<TenantResettable*, kTenantResetSlotCount> tenantResets_{};
  QTimer* serviceStatusTimer_ = nullptr;
  bool started_ = false;
  bool toldCredentialsNotKept_ = false;

  // The union id for the log upload, which reads it on its own thread; shared with the
  // readers, so that one called after the state is gone still finds the lock.
  struct UnionIdCopy;
  std::shared_ptr<UnionIdCopy> unionIdCopy_;
};
