#include "AppStateTestBed.h"

#include "core/AppLogger.h"
#include "core/LoggedText.h"
#include "support/AwaitCompletion.h"
#include "support/TestEnvironment.h"

#include <QJsonObject>

#include <thread>

namespace {

using namespace std::chrono_literals;
using AppStateSignIn = AppStateTestBed;

OAuthData oauthData() {
  return OAuthData{QStringLiteral("device-new"),
                   QStringLiteral("token-new"),
                   QStringLiteral("on_new"),
                   QStringLiteral("小王"),
                   QStringLiteral("https://img.example/a.png"),
                   QStringLiteral("新团队")};
}

TEST_F(AppStateSignIn, StartUpRunsItsStepsInOrder) {
  recordNeighbours();
  storeSignedIn();
  config->setTenantName(QStringLiteral("Acme"));
  fake.on("GET", "/client/feature-config",
          FakeReply::envelope(QJsonObject{{"tab_scene_hall", false}}));
  state->start();

  EXPECT_TRUE(state->isAuthenticated());
  EXPECT_EQ(state->userName(), "小林");
  EXPECT_EQ(state->userUnionId(), "on_user");
  EXPECT_EQ(state->tenantName(), "Acme");
  EXPECT_FALSE(state->deviceId());  // the window's first check fills it
  EXPECT_EQ(calls, QStringList({"loadCachedToolDisplay", "refreshToolDisplay"}));

  ASSERT_TRUE(settle([&] { return calls.contains("runEmbedPrewarm"); }));
  EXPECT_EQ(calls.mid(2),
            QStringList({"travelPrompt <none>", "loadPelkoBoard", "runEmbedPrewarm"}));
  EXPECT_EQ(requestCount("/"), 1);
  // The fake answers 404 on "/": the service answers, so it counts as normal.
  ASSERT_TRUE(settle([&] { return state->remoteServiceStatus() == ServiceStatus::normal; }));

  advance(29s);
  EXPECT_FALSE(calls.contains("startUpdateCheck"));
  advance(1s);
  EXPECT_TRUE(calls.contains("startUpdateCheck"));
}

TEST_F(AppStateSignIn, SignedInNeedsBothTokenAndDeviceId) {
  const struct {
    bool token;
    bool deviceId;
    bool signedIn;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const auto& c : cases) {
    keychain.remove(KeychainManager::deviceTokenKey);
    config->setDeviceId(std::nullopt);
    if (c.token) keychain.save(QStringLiteral("t"), KeychainManager::deviceTokenKey);
    if (c.deviceId) config->setDeviceId(QStringLiteral("device-1"));
    makeState();
    state->start();
    EXPECT_EQ(state->isAuthenticated(), c.signedIn) << c.token << c.deviceId;
    state->checkAuthStatus();
    EXPECT_TRUE(state->isCheckingAuth());
    runDueSteps();
    EXPECT_FALSE(state->isCheckingAuth());
    EXPECT_EQ(state->isAuthenticated(), c.signedIn) << c.token << c.deviceId;
    EXPECT_EQ(state->localServiceStatus(),
              c.signedIn ? ServiceStatus::normal : ServiceStatus::unknown);
  }
}

TEST_F(AppStateSignIn, UnionIdReaderFollowsTheStateAndOutlivesIt) {
  const auto reader = state->unionIdReader();
  EXPECT_FALSE(reader());
  storeSignedIn();
  state->start();
  EXPECT_EQ(reader(), "on_user");
  std::optional<QString> readElsewhere;
  std::thread([&] { readElsewhere = reader(); }).join();
  EXPECT_EQ(readElsewhere, "on_user");
  state.reset();
  EXPECT_FALSE(reader());
}

TEST_F(AppStateSignIn, SignedOutCheckPromptsForFeishu) {
  recordNeighbours();
  state->checkAuthStatus();
  runDueSteps();
  EXPECT_FALSE(state->isAuthenticated());
  EXPECT_TRUE(calls.isEmpty());
  const QStringList lines = log.taggedMessages();
  EXPECT_TRUE(lines.contains("AppState: 未授权，需要登录"));
  EXPECT_TRUE(lines.contains("Auth: 授权状态：未授权"));
  EXPECT_FALSE(state->showBubble());
  advance(500ms);
  EXPECT_TRUE(state->showBubble());
  EXPECT_EQ(state->bubbleMessage(), "👆 请点击授权\n连接飞书账号");
  EXPECT_EQ(state->bubbleColor(), BubbleColor::warning);
  advance(60s);
  EXPECT_TRUE(state->showBubble());
}

TEST_F(AppStateSignIn, FreshSignInGreetsAndLoadsConversationsOnce) {
  recordNeighbours();
  fake.onAction("tenant_info", FakeReply::envelope(QJsonObject{{"tenant_name", "Acme 团队"}}));
  fake.onAction("feishu_auth_status", FakeReply::envelope(QJsonObject{{"authorized", true}}));
  storeSignedIn();
  state->checkAuthStatus();
  runDueSteps();
  EXPECT_TRUE(state->isAuthenticated());
  EXPECT_EQ(state->deviceId(), "device-12345678");
  EXPECT_EQ(calls, QStringList({"startTaskRunner", "fetchMenuIfNeeded", "loadConversations",
                                "connectChat"}));
  EXPECT_TRUE(log.taggedMessages().contains(
      "AppState: ✓ 已授权，device_id: device-1..., user_name: " + LoggedText::typed("小林")));
  ASSERT_TRUE(settle([&] {
    return state->tenantName() == "Acme 团队" && state->feishuAuthChecked() &&
           !state->isFetchingStats() && requestCount("/client/feature-config") == 1 &&
           requestCount("/api/v2/balance/vip_package") == 1;
  }));
  EXPECT_EQ(config->tenantName(), "Acme 团队");
  EXPECT_TRUE(state->feishuAuthorized());
  EXPECT_EQ(requestCount("/api/v2/balance/today_usage"), 1);
  // The sign-in's feature flags start the embedded sites' prewarm.
  EXPECT_TRUE(settle([&] { return calls.contains("runEmbedPrewarm"); }));
  advance(10s);
  EXPECT_EQ(state->bubbleMessage(), "你好，小林 👋\n等待任务触发中...");

  // Already signed in: everything again but the greeting and the conversation list.
  calls.clear();
  state->checkAuthStatus();
  runDueSteps();
  EXPECT_EQ(calls, QStringList({"startTaskRunner", "fetchMenuIfNeeded"}));
  ASSERT_TRUE(settle([&] {
    return requestCount("feishu_auth_status") == 2 && requestCount("/client/feature-config") == 2 &&
           requestCount("/api/v2/balance/today_usage") == 2 &&
           requestCount("/api/v2/balance/vip_package") == 2;
  }));
  EXPECT_EQ(requestCount("tenant_info"), 1);
}

TEST_F(AppStateSignIn, LaunchWithStoredCredentialsDoesNotGreet) {
  recordNeighbours();
  storeSignedIn();
  state->start();
  calls.clear();
  state->checkAuthStatus();
  runDueSteps();
  EXPECT_EQ(calls, QStringList({"startTaskRunner", "fetchMenuIfNeeded"}));
}

TEST_F(AppStateSignIn, FeishuAuthorisationStartsOnlyWithATenantThatUsesFeishu) {
  recordNeighbours();
  const struct {
    std::optional<QString> code;
    bool available;
    const char* hint;
    const char* started;
  } cases[] = {
      {std::nullopt, true, "请先在头像菜单里选择/切换团队后再授权", nullptr},
      {QStringLiteral(" \t "), true, "请先在头像菜单里选择/切换团队后再授权", nullptr},
      {QStringLiteral("acme"), false, "当前团队未接入飞书，无需授权（飞书相关能力在此团队不可用）",
       nullptr},
      {QStringLiteral("\tacme "), true, "正在打开授权页面…", "startAuthorization acme"},
  };
  for (const auto& c : cases) {
    calls.clear();
    config->setTenantCode(c.code);
    state->setFeishuAvailable(c.available);
    state->startFeishuOAuth();
    EXPECT_EQ(state->feishuActionHint(), QString::fromUtf8(c.hint));
    EXPECT_EQ(calls, c.started ? QStringList({c.started}) : QStringList());
  }
  EXPECT_EQ(state->bubbleMessage(), "正在打开授权页面...");
  advance(60s);
  EXPECT_TRUE(state->showBubble());
}

TEST_F(AppStateSignIn, SuccessfulAuthorisationStoresCredentialsAndChecksAgain) {
  recordNeighbours();
  config->setTenantCode(QStringLiteral("acme"));
  state->startFeishuOAuth();
  ASSERT_EQ(authorizations.size(), 1);
  calls.clear();
  authorizations[0](oauthData());
  runDueSteps();
  EXPECT_EQ(state->feishuActionHint(), "授权成功，欢迎 小王");
  EXPECT_FALSE(keychain.deviceToken());

  advance(999ms);
  EXPECT_TRUE(calls.isEmpty());
  advance(1ms);
  EXPECT_EQ(calls, QStringList({"activateApp"}));
  EXPECT_EQ(state->bubbleMessage(), "授权成功 ✓\n欢迎，小王");
  EXPECT_EQ(state->bubbleColor(), BubbleColor::success);
  EXPECT_EQ(keychain.deviceToken(), "token-new");
  EXPECT_EQ(keychain.deviceId(), "device-new");
  EXPECT_EQ(keychain.userUnionId(), "on_new");
  EXPECT_EQ(config->deviceId(), "device-new");
  EXPECT_EQ(config->userName(), "小王");
  EXPECT_EQ(config->tenantName(), "新团队");
  EXPECT_EQ(config->userAvatarURL(), "https://img.example/a.png");
  EXPECT_EQ(client->cachedToken(), "token-new");
  EXPECT_TRUE(log.taggedMessages().contains("Auth: OAuth 授权成功"));

  advance(3499ms);
  EXPECT_FALSE(state->isAuthenticated());
  advance(1ms);
  EXPECT_TRUE(state->isAuthenticated());
  EXPECT_EQ(state->userName(), "小王");
}

TEST_F(AppStateSignIn, FailedAuthorisationShowsAndReportsTheError) {
  recordNeighbours();
  config->setTenantCode(QStringLiteral("acme"));
  state->startFeishuOAuth();
  authorizations[0](QStringLiteral("用户取消"));
  runDueSteps();
  EXPECT_EQ(state->feishuActionHint(), "授权失败：用户取消");
  advance(500ms);
  EXPECT_EQ(state->bubbleMessage(), "授权失败 ❌\n用户取消");
  EXPECT_EQ(state->bubbleColor(), BubbleColor::error);
  EXPECT_TRUE(log.taggedMessages().contains("Auth: OAuth 授权失败"));
  advance(5s);
  EXPECT_FALSE(state->showBubble());
  EXPECT_FALSE(keychain.deviceToken());
}

TEST_F(AppStateSignIn, AuthorisationOutlivingTheStateStillStoresCredentials) {
  state->handleOAuthResult(oauthData());
  state.reset();
  advance(5s);
  EXPECT_EQ(keychain.deviceToken(), "token-new");
  EXPECT_EQ(config->userUnionId(), "on_new");
  EXPECT_EQ(client->cachedToken(), "token-new");
}

TEST_F(AppStateSignIn, SignOutClearsIdentityInOrderAndFailsQueuedRequests) {
  recordNeighbours();
  storeSignedIn();
  config->setTenantUnionId(QStringLiteral("tcu"));
  config->setUserAvatarURL(QStringLiteral("https://img.example/me.png"));
  settings->setValue(QStringLiteral("tenant_picker_completed"), true);
  state->start();
  state->checkAuthStatus();
  runDueSteps();
  state->setTenantUnionId(QStringLiteral("tcu"));
  state->setUserAvatarURL(QStringLiteral("https://img.example/me.png"));
  state->saveChatDraft(QStringLiteral("s1"), QStringLiteral("未发出"), {});
  state->setPendingChatDraft(QStringLiteral("hand-off"));
  state->setPendingChatAttachments({MessageImage{}});
  state->officeDraftRecovery.entries.insert(QStringLiteral("k"), {QStringLiteral("t"), {}});
  Completion<> queuedFailed;
  Completion<> queuedReplayed;
  client->enqueueForReauth(client->currentIdentity(), queuedReplayed.receiver(),
                           queuedFailed.receiver());

  calls.clear();
  state->logout();
  // With no editor open the editors' close still runs: it empties their private clipboard.
  EXPECT_EQ(calls, QStringList({"closeAllOfficeEditors", "stopTaskRunner",
                                "conversationsAuthRevoked", "pushAuthRevoke"}));
  EXPECT_FALSE(state->isAuthenticated());
  EXPECT_FALSE(settings->contains(QStringLiteral("tenant_picker_completed")));
  EXPECT_FALSE(client->cachedToken());
  EXPECT_FALSE(state->deviceId() || state->userName() || state->userUnionId() ||
               state->tenantName());
  EXPECT_EQ(state->tenantUnionId(), "tcu");
  EXPECT_EQ(state->userAvatarURL(), "https://img.example/me.png");
  EXPECT_FALSE(keychain.deviceToken() || keychain.deviceId() || keychain.userUnionId());
  EXPECT_FALSE(config->deviceId() || config->tenantCode() || config->tenantUnionId() ||
               config->userAvatarURL());
  EXPECT_EQ(state->bubbleMessage(), "已退出登录");
  EXPECT_TRUE(log.taggedMessages().contains("CredStore: ✓ 已清除所有凭证"));

  EXPECT_EQ(client->pendingRequestCount(), 0);
  EXPECT_TRUE(queuedFailed.wait());
  EXPECT_TRUE(state->chatDrafts().isEmpty());
  EXPECT_FALSE(state->pendingChatDraft());
  EXPECT_TRUE(state->pendingChatAttachments().isEmpty());
  EXPECT_TRUE(state->officeDraftRecovery.entries.isEmpty());

  // The reset runs in a task of its own, after the sign-out returned.
  EXPECT_FALSE(calls.contains("DesignService"));
  runDueSteps();
  EXPECT_TRUE(calls.contains("DesignService"));
  client->reloadTokenAndReplay();
  EXPECT_FALSE(queuedReplayed.arrived());
}

TEST_F(AppStateSignIn, SignOutWaitsForTheOfficeEditors) {
  recordNeighbours();
  storeSignedIn();
  state->start();
  editorsOpen = true;
  editorsClose = false;
  state->logout();
  EXPECT_TRUE(state->isAuthenticated());
  EXPECT_EQ(calls.mid(2), QStringList({"closeAllOfficeEditors"}));
  EXPECT_TRUE(keychain.deviceToken());

  editorsClose = true;
  state->logout();
  EXPECT_FALSE(state->isAuthenticated());
  EXPECT_FALSE(keychain.deviceToken());
}

TEST_F(AppStateSignIn, SignOutWithoutAWayToCloseTheEditorsCountsThemClosed) {
  recordNeighbours();
  storeSignedIn();
  state->start();
  state->checkAuthStatus();
  runDueSteps();
  ASSERT_TRUE(state->isAuthenticated());
  editorsOpen = true;
  FakeAppStateNeighbours::of(*state).closeAllOfficeEditors = nullptr;
  state->logout();
  EXPECT_FALSE(state->isAuthenticated());
  EXPECT_FALSE(keychain.deviceToken());
  EXPECT_EQ(state->bubbleMessage(), "已退出登录");
}

}  // namespace
