#include "AppStateTestBed.h"

#include "api/SceneHallStores.h"
#include "core/LoggedText.h"
#include "support/AwaitCompletion.h"
#include "support/TestEnvironment.h"

#include <QJsonObject>

namespace {

using namespace std::chrono_literals;
using AppStateTenant = AppStateTestBed;

const QStringList kResetOrder = {"DesignService",
                                 "ConversationService",
                                 "WebSocketChatService",
                                 "KnowledgeService",
                                 "PPTService",
                                 "BlueprintService",
                                 "TravelService",
                                 "PPTSessionStore",
                                 "dropAccountWork",
                                 "SwissPPTService",
                                 "ServerPPTService",
                                 "BlueprintSessionStore",
                                 "TravelSessionStore",
                                 "SkillStoreService",
                                 "DAChatViewModel",
                                 "MenuService",
                                 "WebViewRegistry",
                                 "PelkoTasksService",
                                 "AssetLibraryService",
                                 "SceneHallModel",
                                 "AutoExpenseService",
                                 "CloudDocInboxService",
                                 "CliKeyService",
                                 "CompanyProjectsService",
                                 "applyDockBadge"};

TEST_F(AppStateTenant, ResetCallsTheServicesInOrderAndClearsTenantFields) {
  recordNeighbours();
  SceneHallItem card;
  card.id = QStringLiteral("poster");
  client->sceneHallStores().storeSkillDetail(card);
  state->setFeishuAuthorized(true);
  state->setFeishuAuthChecked(true);
  state->setFeishuAvailable(false);
  state->setFeishuActionHint(QStringLiteral("hint"));
  state->feishuAuthInFlight = true;
  state->feishuAuthRequestID = QUuid::createUuid();
  ForceUsageStats stats;
  stats.dailyForceLimit = 100;
  state->setForceStats(stats);
  state->setThirdPanel(ThirdPanel{ThirdPanel::Excel{"a.xlsx"}});
  state->setActiveAgentId(QStringLiteral("agent"));
  state->setOpenedCompanyProjectId(QStringLiteral("cp"));
  state->setShowingDesignCenter(true);
  state->setPendingForcedSkill(ForcedSkill());

  state->resetForTenantChange();
  EXPECT_EQ(calls, kResetOrder);
  runDueSteps();
  EXPECT_EQ(calls.last(), "refreshBadge 5");
  EXPECT_FALSE(persona->badgeTotal);

  EXPECT_FALSE(client->sceneHallStores().skillDetail(QStringLiteral("poster")));
  EXPECT_FALSE(state->feishuAuthInFlight || state->feishuAuthRequestID);
  EXPECT_TRUE(state->feishuAuthorized());
  EXPECT_FALSE(state->feishuAuthChecked());
  EXPECT_TRUE(state->feishuAvailable());
  EXPECT_FALSE(state->feishuActionHint());
  EXPECT_FALSE(state->forceStats());
  EXPECT_EQ(state->thirdPanel(), ThirdPanel());
  EXPECT_FALSE(state->activeAgentId());
  EXPECT_FALSE(state->openedCompanyProjectId());
  EXPECT_FALSE(state->pendingForcedSkill());
  EXPECT_TRUE(state->showingDesignCenter());

  // A running slide-deck generation cannot go on for the next account: it ends first (its
  // checkpoint stays in the earlier account's folder), then the new account's is read.
  calls.clear();
  deck->generating = true;
  state->resetForTenantChange();
  EXPECT_EQ(calls, kResetOrder);
  EXPECT_FALSE(deck->generating);
}

TEST_F(AppStateTenant, SwitchRunsItsStepsInOrder) {
  recordNeighbours();
  storeSignedIn(QStringLiteral("token-1"), QStringLiteral("old"));
  client->setCachedToken(QStringLiteral("token-1"));
  state->setIsAuthenticated(true);
  fake.on("GET", "/client/feature-config",
          FakeReply::envelope(QJsonObject{{"tab_pelko_tasks", true}}));
  state->saveChatDraft(QStringLiteral("s"), QStringLiteral("old draft"), {});
  Completion<> queuedFailed;
  client->enqueueForReauth(
      client->currentIdentity(), [] {}, queuedFailed.receiver());

  state->switchTenant(QStringLiteral("new"), QStringLiteral("新团队"));
  EXPECT_TRUE(state->isSwitchingTenant());
  EXPECT_EQ(config->tenantCode(), "new");
  EXPECT_EQ(config->tenantName(), "新团队");
  EXPECT_EQ(state->tenantName(), "新团队");
  EXPECT_TRUE(state->chatDrafts().isEmpty());
  EXPECT_EQ(client->pendingRequestCount(), 0);
  QStringList expected = {"closeAllOfficeEditors", "stopTaskRunner", "pushTenantChanged new"};
  expected += kResetOrder;
  EXPECT_EQ(calls, expected);

  ASSERT_TRUE(settle([&] { return !state->isSwitchingTenant(); }));
  EXPECT_EQ(calls.mid(expected.size()), QStringList({"refreshBadge 5", "travelPrompt <none>",
                                                     "loadPelkoBoard", "startTaskRunner"}));
  EXPECT_TRUE(queuedFailed.arrived());
  ASSERT_TRUE(settle([&] {
    return requestCount("/api/v2/balance/today_usage") == 1 &&
           requestCount("/api/v2/balance/vip_package") == 1 &&
           requestCount("feishu_auth_status") == 1 && requestCount("user_profile") == 1;
  }));
  const QStringList lines = log.taggedMessages();
  EXPECT_TRUE(lines.contains("AppState: ⟳ 切换租户 → new (" + LoggedText::typed("新团队") + ")"))
      << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.contains("AppState: ✓ 租户切换完成 → new"));
}

TEST_F(AppStateTenant, SameTenantOrRefusingEditorsChangeNothing) {
  recordNeighbours();
  config->setTenantCode(QStringLiteral("acme"));
  state->switchTenant(QStringLiteral("acme"), QStringLiteral("Acme"));
  EXPECT_TRUE(calls.isEmpty());

  editorsClose = false;
  state->switchTenant(QStringLiteral("other"), QStringLiteral("Other"));
  EXPECT_EQ(calls, QStringList({"closeAllOfficeEditors"}));
  EXPECT_EQ(config->tenantCode(), "acme");
  EXPECT_FALSE(state->isSwitchingTenant());
}

TEST_F(AppStateTenant, WithoutATenantAnySwitchRunsAndASecondOneIsIgnored) {
  recordNeighbours();
  state->switchTenant(QStringLiteral("a"), QStringLiteral("A"));
  ASSERT_TRUE(state->isSwitchingTenant());
  state->switchTenant(QStringLiteral("b"), QStringLiteral("B"));
  EXPECT_EQ(calls.count("closeAllOfficeEditors"), 2);
  EXPECT_EQ(calls.count("DesignService"), 1);
  EXPECT_TRUE(log.taggedMessages().contains("AppState: ⟳ 切换租户忽略：已有切换进行中（目标 b）"));
  ASSERT_TRUE(settle([&] { return !state->isSwitchingTenant(); }));
  EXPECT_EQ(config->tenantCode(), "a");
}

TEST_F(AppStateTenant, FeatureConfigClosesCentresWhoseFlagWentOff) {
  const struct {
    QMap<QString, bool> features;
    bool assetLibraryStays;
    bool inboxStays;
  } cases[] = {
      {{{"tab_assets", false}}, true, true},
      {{{"tab_cloud_docs", false}}, true, false},
      {{{"tab_assets", false}, {"tab_cloud_docs", false}}, false, false},
  };
  for (const auto& c : cases) {
    state->setShowingAssetLibrary(true);
    state->setShowingCloudDocInbox(true);
    state->setShowingCanvas(false);
    FeatureConfig config;
    config.features = c.features;
    state->applyFeatureConfig(config);
    EXPECT_EQ(state->showingAssetLibrary(), c.assetLibraryStays);
    EXPECT_EQ(state->showingCloudDocInbox(), c.inboxStays);
    EXPECT_FALSE(state->showingCanvas());  // nothing opens
  }
  state->setShowingCanvas(true);
  state->setShowingOfficeCenter(true);
  state->applyFeatureConfig(FeatureConfig::empty());
  EXPECT_FALSE(state->showingCanvas());  // off unless named
  EXPECT_TRUE(state->showingOfficeCenter());
}

TEST_F(AppStateTenant, TravelPromptFollowsTheConfiguration) {
  recordNeighbours();
  FeatureConfig config;
  config.stringConfigs = {{"travel_system_prompt", "旅行助手"}};
  state->applyFeatureConfig(config);
  state->applyFeatureConfig(FeatureConfig::empty());
  EXPECT_EQ(calls, QStringList({"travelPrompt 旅行助手", "travelPrompt <none>"}));
}

TEST_F(AppStateTenant, RefreshAnswersWhetherTheConfigurationChanged) {
  storeSignedIn();
  client->setCachedToken(QStringLiteral("token-1"));
  state->setIsAuthenticated(true);
  fake.on("GET", "/client/feature-config", FakeReply::envelope(QJsonObject{{"tab_canvas", true}}));
  Completion<std::optional<bool>> changed;
  state->refreshFeatureConfig(changed.receiver());
  ASSERT_TRUE(settle([&] { return changed.arrived(); }));
  EXPECT_EQ(changed.value(), std::make_optional<std::optional<bool>>(false));
  EXPECT_TRUE(state->featureConfig().features.value("tab_canvas"));

  Completion<std::optional<bool>> unchanged;
  state->refreshFeatureConfig(unchanged.receiver());
  ASSERT_TRUE(settle([&] { return unchanged.arrived(); }));
  EXPECT_EQ(unchanged.value(), std::make_optional<std::optional<bool>>(true));
  ASSERT_TRUE(settle([&] { return requestCount("user_profile") == 2; }));
  EXPECT_TRUE(fake.requestsFor("user_profile").last().json().value("force_refresh").toBool());

  // Signed out while the request ran: nothing is applied.
  fake.on("GET", "/client/feature-config", FakeReply::envelope(QJsonObject{{"tab_data", false}}));
  Completion<std::optional<bool>> dropped;
  state->refreshFeatureConfig(dropped.receiver());
  state->setIsAuthenticated(false);
  ASSERT_TRUE(settle([&] { return dropped.arrived(); }));
  EXPECT_EQ(dropped.value(), std::make_optional(std::optional<bool>()));
  EXPECT_FALSE(state->featureConfig().features.contains("tab_data"));
}

}  // namespace
