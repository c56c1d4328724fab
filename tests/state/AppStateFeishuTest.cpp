#include "AppStateTestBed.h"

#include "support/TestEnvironment.h"

#include <QJsonObject>

namespace {

using namespace std::chrono_literals;

class AppStateFeishu : public AppStateTestBed {
 protected:
  void SetUp() override {
    AppStateTestBed::SetUp();
    storeSignedIn();
    client->setCachedToken(QStringLiteral("token-1"));
    state->setIsAuthenticated(true);
  }

  static FakeReply status(bool authorized, std::chrono::milliseconds delay = 0ms) {
    FakeReply reply = FakeReply::envelope(QJsonObject{{"authorized", authorized}});
    reply.delay = delay;
    return reply;
  }

  void scriptOutdatedFirstAnswer() {
    fake.onAction("feishu_auth_status",
                  QList<FakeReply>{status(true, 300ms), status(false), status(false, 600ms)});
  }

  void expectFirstAnswerDropped() {
    state->refreshFeishuAuthStatus(true);
    ASSERT_TRUE(settle([&] { return !state->feishuAuthInFlight; }));
    EXPECT_EQ(requestCount("feishu_auth_status"), 3);
    EXPECT_FALSE(state->feishuAuthorized());
    EXPECT_EQ(statusLines(), QStringList({"AppState: 飞书授权状态(当前租户)：未授权"}));
  }

  QStringList statusLines() const {
    return log.taggedMessages().filter(QStringLiteral("飞书授权状态(当前租户)："));
  }
};

TEST_F(AppStateFeishu, UnforcedRefreshWaitsFifteenSeconds) {
  fake.onAction("feishu_auth_status", status(true));
  state->refreshFeishuAuthStatus(false);
  state->refreshFeishuAuthStatus(false);  // in flight
  ASSERT_TRUE(settle([&] { return state->feishuAuthChecked(); }));
  EXPECT_TRUE(state->feishuAuthorized());
  EXPECT_FALSE(state->feishuAuthInFlight);
  EXPECT_EQ(requestCount("feishu_auth_status"), 1);

  clock.advanceMSecs(10'000);
  state->refreshFeishuAuthStatus(false);
  EXPECT_FALSE(state->feishuAuthInFlight);
  clock.advanceMSecs(6'000);
  state->refreshFeishuAuthStatus(false);
  EXPECT_TRUE(state->feishuAuthInFlight);
  ASSERT_TRUE(settle([&] { return !state->feishuAuthInFlight; }));
  EXPECT_EQ(requestCount("feishu_auth_status"), 2);
  // The same answer again logs nothing new.
  EXPECT_EQ(statusLines(), QStringList({"AppState: 飞书授权状态(当前租户)：已授权"}));
}

TEST_F(AppStateFeishu, OnlyTheNewestQueryIsApplied) {
  // The first query's answer is held back until a forced query replaced it; a third query,
  // answered after the first, shows that the first was dropped.
  scriptOutdatedFirstAnswer();
  state->refreshFeishuAuthStatus(false);
  ASSERT_TRUE(fake.waitForAction("feishu_auth_status", 1));
  state->refreshFeishuAuthStatus(true);
  ASSERT_TRUE(settle([&] { return state->feishuAuthChecked(); }));
  EXPECT_FALSE(state->feishuAuthorized());
  expectFirstAnswerDropped();
}

TEST_F(AppStateFeishu, AnswerOfTheOldTenantIsDropped) {
  recordNeighbours();
  scriptOutdatedFirstAnswer();
  state->refreshFeishuAuthStatus(true);
  ASSERT_TRUE(fake.waitForAction("feishu_auth_status", 1));
  config->setTenantCode(QStringLiteral("other"));
  state->resetForTenantChange();
  EXPECT_FALSE(state->feishuAuthInFlight);
  state->refreshFeishuAuthStatus(true);
  ASSERT_TRUE(settle([&] { return state->feishuAuthChecked(); }));
  expectFirstAnswerDropped();
}

TEST_F(AppStateFeishu, AnswerAfterSignOutChangesNothing) {
  fake.onAction("feishu_auth_status", status(true));
  state->refreshFeishuAuthStatus(true);
  state->setIsAuthenticated(false);
  ASSERT_TRUE(settle([&] { return !state->feishuAuthInFlight; }));
  EXPECT_FALSE(state->feishuAuthChecked());
  EXPECT_FALSE(state->lastFeishuAuthCheckAt);
}

TEST_F(AppStateFeishu, ProfileOfAnEarlierTenantIsDropped) {
  fake.onAction("user_profile", FakeReply::envelope(QJsonObject{{"user_name", "新名字"}}));
  state->refreshProfile(false);
  config->setTenantCode(QStringLiteral("beta"));
  ASSERT_TRUE(settle([&] {
    return log.taggedMessages().contains(
        "AppState: 丢弃过期头像/昵称回包（发起 acme ≠ 当前 beta）");
  }));
  EXPECT_EQ(state->userName(), std::nullopt);
  EXPECT_EQ(config->userName(), "小林");
}

TEST_F(AppStateFeishu, ProfileKeepsWhatTheAnswerLacks) {
  const QString avatar = fake.baseURL() + "/avatar.png";
  fake.onAction("user_profile", FakeReply::envelope(QJsonObject{{"avatar_url", avatar}}));
  state->setUserName(QStringLiteral("小林"));
  state->refreshProfile(false);
  ASSERT_TRUE(settle([&] { return state->userAvatarURL() == avatar; }));
  EXPECT_EQ(config->userAvatarURL(), avatar);
  EXPECT_EQ(state->userName(), "小林");
  EXPECT_TRUE(log.taggedMessages().contains(
      "AppState: ✓ 头像/昵称已刷新（租户 acme）name=保留 avatar=更新 tenantCu=保留"));
  ASSERT_TRUE(settle([&] { return requestCount("/avatar.png") == 1; }));

  fake.onAction("user_profile", FakeReply::envelope(QJsonObject()));
  state->refreshProfile(true);
  ASSERT_TRUE(settle([&] {
    return log.taggedMessages().contains("AppState: 头像/昵称/租户UnionID回包为空，保留原值");
  }));
  config->setTenantCode(QStringLiteral(" \t"));
  state->refreshProfile(true);
  EXPECT_TRUE(log.taggedMessages().contains("AppState: 跳过头像/昵称刷新：当前无租户码"));
}

TEST_F(AppStateFeishu, TenantNameIsStoredWhenOneCame) {
  state->applyTenantName(std::nullopt);
  EXPECT_FALSE(state->tenantName());
  state->applyTenantName(QStringLiteral("Acme"));
  EXPECT_EQ(state->tenantName(), "Acme");
  EXPECT_EQ(config->tenantName(), "Acme");
}

}  // namespace
