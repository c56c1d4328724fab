#include "state/AppState.h"

#include "api/DesignCapabilityList.h"
#include "api/SceneHallStores.h"
#include "api/ServerlessAPIClient.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/LoggedText.h"
#include "core/MainThreadCheck.h"
#include "state/FeatureConfigService.h"
#include "state/PersonaBadgeNotice.h"
#include "state/ResumableDeckGenerator.h"
#include "state/TenantResettable.h"

#include <QPointer>

void AppState::switchTenant(const QString& code, const QString& name) {
  VELTO_EXPECT_MAIN_THREAD();
  if (config_.tenantCode() == code) return;
  auto afterEditors = guarded(this, [this, code, name](bool allClosed) {
    if (!allClosed) return;
    if (isSwitchingTenant_) {
      log(QStringLiteral("⟳ 切换租户忽略：已有切换进行中（目标 ") + code + QStringLiteral("）"));
      return;
    }
    setIsSwitchingTenant(true);
    config_.advanceOwner();
    log(QStringLiteral("⟳ 切换租户 → ") + code + QStringLiteral(" (") + LoggedText::typed(name) +
        QStringLiteral(")"));
    sessions_->stopTaskRunner();
    config_.setTenantCode(code);
    config_.setTenantName(name);
    config_.save();
    // What waited for a sign-in, and what the composer held, belonged to the old tenant.
    client_.failPendingForIdentityChange();
    clearIdentityHandOffs();
    setTenantName(name);
    Q_EMIT tenantSwitched(code);
    resetForTenantChange();
    loadFeatureConfig(guarded(this, [this, code, owner = config_.ownerStamp()] {
      // Signed out meanwhile: nothing of this tenant starts any more.
      if (!config_.ownsWork(owner)) {
        setIsSwitchingTenant(false);
        return;
      }
      fetchTodayUsage();
      refreshVipPackage();
      refreshFeishuAuthStatus(true);
      refreshProfile(false);
      if (FeatureConfigService::isEnabled(FeatureKey::tabPelkoTasks, featureConfig_))
        taskBoard_->load();
      sessions_->startTaskRunner();
      log(QStringLiteral("✓ 租户切换完成 → ") + code);
      setIsSwitchingTenant(false);
    }));
  });
  officeEditors_->closeAll(afterEditors);
}

void AppState::clearIdentityHandOffs() {
  setChatDrafts({});
  setPendingChatDraft(std::nullopt);
  setPendingChatAttachments({});
  setPendingForcedSkill(std::nullopt);
  officeDraftRecovery.entries.clear();
  draftSurvivesNextSessionChange = false;
}

void AppState::resetService(TenantResetSlot slot) {
  if (TenantResettable* service = tenantResets_[std::size_t(slot)]) {
    service->resetForTenantChange();
  }
}

void AppState::resetForTenantChange() {
  VELTO_EXPECT_MAIN_THREAD();
  feishuAuthInFlight = false;
  feishuAuthRequestID.reset();
  for (TenantResetSlot slot :
       {TenantResetSlot::DesignService, TenantResetSlot::ConversationService,
        TenantResetSlot::WebSocketChatService, TenantResetSlot::KnowledgeService,
        TenantResetSlot::PPTService, TenantResetSlot::BlueprintService,
        TenantResetSlot::TravelService, TenantResetSlot::PPTSessionStore}) {
    resetService(slot);
  }
  deckGenerator_->dropAccountWork();
  if (!deckGenerator_->isGenerating()) deckGenerator_->loadResumableCheckpoint();
  for (TenantResetSlot slot :
       {TenantResetSlot::ServerPPTService, TenantResetSlot::BlueprintSessionStore,
        TenantResetSlot::TravelSessionStore, TenantResetSlot::SkillStoreService,
        TenantResetSlot::DAChatViewModel, TenantResetSlot::MenuService,
        TenantResetSlot::WebViewRegistry, TenantResetSlot::PelkoTasksService,
        TenantResetSlot::AssetLibraryService}) {
    resetService(slot);
  }
  // The whole store empties here, skill cards included; emptying them a step early changes
  // nothing the scene-hall model's reset could see.
  client_.sceneHallStores().reset();
  for (TenantResetSlot slot :
       {TenantResetSlot::SceneHallModel, TenantResetSlot::AutoExpenseService,
        TenantResetSlot::CloudDocInboxService, TenantResetSlot::CliKeyService,
        TenantResetSlot::CompanyProjectsService}) {
    resetService(slot);
  }
  setOpenedCompanyProjectId(std::nullopt);
  setShowingMyTodos(false);

  const int generation = personaBadge_->generation() + 1;
  personaBadge_->setGeneration(generation);
  personaBadge_->setBadgeTotal(std::nullopt);
  personaBadge_->applyDockBadge();
  schedule(std::chrono::milliseconds(0),
           guarded(this, [this, generation] { personaBadge_->refreshBadge(generation); }));

  setForceStats(std::nullopt);
  setVipPackage(std::nullopt);
  setUsageHistory({});
  setTodayCalls({});
  setForceDetailEnabled(false);
  setIsFetchingHistory(false);
  setIsFetchingTodayCalls(false);

  setThirdPanel({});
  setPreviewFilePath(std::nullopt);
  setPreviewZoomed(false);
  setH5PreviewPanel(std::nullopt);
  setPendingForcedSkill(std::nullopt);

  setFeishuBindPromptTenant(std::nullopt);
  setFeishuActionHint(std::nullopt);
  setFeishuAuthChecked(false);
  setFeishuAvailable(true);

  setActiveContainerId(std::nullopt);
  setActiveAgentId(std::nullopt);
}

void AppState::fetchDesignCapabilities() {
  AppStateDesignCapabilities::Completion receiver = designCapabilities_->receiver();
  if (!receiver) return;
  client_.fetchDesignCapabilities(std::move(receiver));
}

void AppState::loadFeatureConfig(std::function<void()> done) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> tenant = config_.tenantCode();
  const QString code = tenant.value_or(QString());
  if (const auto cached = featureConfigService_.cachedConfig()) {
    applyFeatureConfig(*cached);
    setFeatureConfigReady(true);
  }
  log(QStringLiteral("拉取 feature config, tenantCode=") + code);
  // The flags of a previous tenant or user are dropped; the caller's next steps still run.
  auto apply = guarded(this, [this, owner = config_.ownerStamp(),
                              done = std::move(done)](std::optional<FeatureConfig> config) {
    if (config_.ownsWork(owner)) {
      if (config) {
        log(QStringLiteral("feature config 已更新"));
        applyFeatureConfig(*config);
      }
      setFeatureConfigReady(true);
      fetchDesignCapabilities();
    }
    if (done) done();
  });
  featureConfigService_.refresh(code, std::move(apply));
}

void AppState::refreshFeatureConfig(std::function<void(std::optional<bool>)> done) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString code = config_.tenantCode().value_or(QString());
  const FeatureConfig before = featureConfig_;
  const std::optional<QString> token = client_.cachedToken();
  featureConfigService_.refresh(
      code, [self = QPointer(this), code, before, token,
             done = std::move(done)](std::optional<FeatureConfig> config) {
        if (!self || !config) {  // answers its caller when the state is gone
          done(std::nullopt);
          return;
        }
        AppState& state = *self;
        if (state.config_.tenantCode().value_or(QString()) != code ||
            state.client_.cachedToken() != token || !state.isAuthenticated_) {
          done(std::nullopt);
          return;
        }
        state.applyFeatureConfig(*config);
        state.setFeatureConfigReady(true);
        state.fetchDesignCapabilities();
        state.refreshProfile(true);
        done(*config == before);
      });
}

void AppState::applyFeatureConfig(const FeatureConfig& config) {
  VELTO_EXPECT_MAIN_THREAD();
  setFeatureConfig(config);
  const auto prompt = config.stringConfigs.find(QStringLiteral("travel_system_prompt"));
  travelPrompt_->setSystemPromptOverride(
      prompt == config.stringConfigs.cend() ? std::nullopt : std::optional<QString>(*prompt));
  auto off = [&config](FeatureKey key) { return !FeatureConfigService::isEnabled(key, config); };
  if (showingOfficeCenter_ && off(FeatureKey::tabOffice)) setShowingOfficeCenter(false);
  if (showingDesignCenter_ && off(FeatureKey::tabDesign)) setShowingDesignCenter(false);
  if (showingSceneHall_ && off(FeatureKey::tabSceneHall)) setShowingSceneHall(false);
  if (showingDataAnalysis_ && off(FeatureKey::tabData)) setShowingDataAnalysis(false);
  if (showingUsageCenter_ && off(FeatureKey::tabUsage)) setShowingUsageCenter(false);
  if (showingCanvas_ && off(FeatureKey::tabCanvas)) setShowingCanvas(false);
  if (showingKnowledgeCenter_ && off(FeatureKey::tabKnowledge)) setShowingKnowledgeCenter(false);
  if (showingPatternCenter_ && off(FeatureKey::tabPattern)) setShowingPatternCenter(false);
  if (showingPelkoTasks_ && off(FeatureKey::tabPelkoTasks)) setShowingPelkoTasks(false);
  if (showingAssetLibrary_ && off(FeatureKey::tabAssets) && off(FeatureKey::tabCloudDocs)) {
    setShowingAssetLibrary(false);
  }
  if (showingCloudDocInbox_ && off(FeatureKey::tabCloudDocs)) setShowingCloudDocInbox(false);
  if (showingSelfPersona_ && off(FeatureKey::tabSelfPersona)) setShowingSelfPersona(false);
}
