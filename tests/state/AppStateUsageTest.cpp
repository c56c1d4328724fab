#include "AppStateTestBed.h"

#include "platform/DeploymentSettings.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using namespace std::chrono_literals;
using AppStateUsage = AppStateTestBed;

TEST_F(AppStateUsage, ProbeCountsEveryAnswerBelow500AsNormal) {
  const struct {
    int status;
    ServiceStatus expected;
  } cases[] = {{503, ServiceStatus::error},
               {404, ServiceStatus::normal},
               {401, ServiceStatus::normal},
               {500, ServiceStatus::error},
               {200, ServiceStatus::normal}};
  for (const auto& c : cases) {
    fake.on("GET", "/", FakeReply::raw(c.status, "x"));
    state->setRemoteServiceStatus(ServiceStatus::unknown);
    state->checkRemoteService();
    ASSERT_TRUE(settle([&] { return state->remoteServiceStatus() != ServiceStatus::unknown; }));
    EXPECT_EQ(state->remoteServiceStatus(), c.expected) << c.status;
  }
  EXPECT_FALSE(fake.requests().last().hasHeader("X-Device-ID"));
}

TEST_F(AppStateUsage, ProbeThatGetsNoAnswerWithinItsTimeoutIsAnError) {
  fake.on("GET", "/", FakeReply::raw(200, "late").withDelay(8s));
  state->checkRemoteService(100ms);
  ASSERT_TRUE(
      waitUntil([&] { return state->remoteServiceStatus() != ServiceStatus::unknown; }, 2s));
  EXPECT_EQ(state->remoteServiceStatus(), ServiceStatus::error);
}

TEST_F(AppStateUsage, ProbeWithoutABaseURLSendsNothing) {
  ConfigManager unconfigured(keychain, *settings, *diagnostics, DeploymentSettings{});
  AppState local(unconfigured, keychain, *client, *features, *settings, usageSession, clock);
  local.setRemoteServiceStatus(ServiceStatus::error);
  local.checkRemoteService();
  EXPECT_EQ(local.remoteServiceStatus(), ServiceStatus::unknown);
  EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(AppStateUsage, TwoTodayUsageCallsInOneTurnSendOneRequest) {
  storeSignedIn();
  client->setCachedToken(QStringLiteral("token-1"));
  fake.on("GET", "/api/v2/balance/today_usage",
          FakeReply::envelope(QJsonObject{{"today_force_used", 12}, {"today_cny_used", "0.35"}}));
  state->fetchTodayUsage();
  EXPECT_TRUE(state->isFetchingStats());
  state->fetchTodayUsage();
  ASSERT_TRUE(settle([&] { return !state->isFetchingStats(); }));
  EXPECT_EQ(requestCount("/api/v2/balance/today_usage"), 1);
  EXPECT_EQ(fake.requests().last().header("X-Device-Token"), "token-1");
  ASSERT_TRUE(state->forceStats());
  EXPECT_EQ(state->forceStats()->todayForceUsed, 12);
  EXPECT_DOUBLE_EQ(state->forceStats()->todayCNYUsed, 0.35);

  // Unreadable replies keep the figures and clear the flag.
  for (const FakeReply& reply : {FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonValue()}}),
                                 FakeReply::raw(500, "oops")}) {
    fake.on("GET", "/api/v2/balance/today_usage", reply);
    state->fetchTodayUsage();
    ASSERT_TRUE(settle([&] { return !state->isFetchingStats(); }));
    EXPECT_EQ(state->forceStats()->todayForceUsed, 12);
  }
  EXPECT_EQ(requestCount("/api/v2/balance/today_usage"), 3);
}

TEST_F(AppStateUsage, TodayCallsFollowTheDetailFlag) {
  const QJsonArray records = {
      QJsonObject{{"calledAt", "2025-03-07 14:05:09"}, {"forceCost", 3}, {"detailLabel", "写作"}},
      QJsonObject{{"calledAt", 5}}, QJsonObject{{"category", "x"}},
      QJsonObject{{"calledAt", "2025-03-07 15:00:00"}, {"cnyAmount", "0.2"}}};
  fake.on("GET", "/api/v2/balance/transactions",
          FakeReply::envelope(QJsonObject{{"records", records}, {"detailEnabled", false}}));
  state->setTodayCalls({ApiCallRecord()});
  state->fetchTodayCalls(100);
  EXPECT_TRUE(state->isFetchingTodayCalls());
  state->fetchTodayCalls(100);
  ASSERT_TRUE(settle([&] { return !state->isFetchingTodayCalls(); }));
  EXPECT_EQ(requestCount("/api/v2/balance/transactions"), 1);
  EXPECT_EQ(fake.requests().last().query.queryItemValue("size"), "100");
  EXPECT_EQ(fake.requests().last().query.queryItemValue("current"), "1");
  EXPECT_FALSE(state->forceDetailEnabled());
  EXPECT_TRUE(state->todayCalls().isEmpty());

  fake.on("GET", "/api/v2/balance/transactions",
          FakeReply::envelope(QJsonObject{{"records", records}, {"detailEnabled", true}}));
  state->fetchTodayCalls(100);
  ASSERT_TRUE(settle([&] { return !state->isFetchingTodayCalls(); }));
  EXPECT_TRUE(state->forceDetailEnabled());
  ASSERT_EQ(state->todayCalls().size(), 2);
  EXPECT_EQ(state->todayCalls()[0].displayTitle(), "写作");
  EXPECT_EQ(state->todayCalls()[1].calledAt, "2025-03-07 15:00:00");
}

TEST_F(AppStateUsage, UnreadableCallsReplyLogsItsFirst200Bytes) {
  const QByteArray body = QByteArray(250, 'a');
  fake.on("GET", "/api/v2/balance/transactions", FakeReply::raw(200, body));
  state->setTodayCalls({ApiCallRecord()});
  state->fetchTodayCalls(100);
  ASSERT_TRUE(settle([&] { return !state->isFetchingTodayCalls(); }));
  EXPECT_EQ(state->todayCalls().size(), 1);
  EXPECT_TRUE(log.taggedMessages().contains("AppState: fetchTransactions parse error, raw: " +
                                            QString(200, QLatin1Char('a'))));
}

TEST_F(AppStateUsage, HistoryReadsDaysAndHasNoGuard) {
  fake.on("GET", "/api/v2/balance/usage_history",
          FakeReply::envelope(QJsonObject{
              {"days", QJsonArray{QJsonObject{{"date", "2025-03-06"}, {"cny", "1.5"}},
                                  QJsonObject{{"force", 3}},
                                  QJsonObject{{"date", "2025-03-07"}, {"call_count", 4}}}}}));
  state->fetchUsageHistory(7);
  state->fetchUsageHistory(7);
  EXPECT_TRUE(state->isFetchingHistory());
  ASSERT_TRUE(settle([&] {
    return requestCount("/api/v2/balance/usage_history") == 2 && !state->isFetchingHistory() &&
           state->usageHistory().size() == 2;
  }));
  EXPECT_EQ(fake.requests().last().query.queryItemValue("days"), "7");
  EXPECT_DOUBLE_EQ(state->usageHistory()[0].cny, 1.5);
  EXPECT_EQ(state->usageHistory()[1].callCount, 4);
}

QJsonObject package(const char* name) {
  return QJsonObject{
      {"id", 1}, {"packageName", name}, {"level", 2}, {"effectiveEnd", "2026-01-01"}};
}

TEST_F(AppStateUsage, PlanRefreshDropsAnswersOfEarlierRefreshes) {
  state->setIsAuthenticated(true);
  fake.on("GET", "/api/v2/balance/vip_package", FakeReply::envelope(package("专业版")));
  state->refreshVipPackage();
  ASSERT_TRUE(settle([&] { return state->vipPackage().has_value(); }));
  EXPECT_EQ(state->vipPackage()->packageName, "专业版");
  EXPECT_TRUE(log.taggedMessages().contains(
      "VipPackage: 生效套餐 name=专业版 level=2 至 2026-01-01 image=无"));

  // A failure keeps the last package.
  fake.on("GET", "/api/v2/balance/vip_package", FakeReply::failure(500, "busy"));
  state->refreshVipPackage();
  ASSERT_TRUE(settle([&] { return requestCount("/api/v2/balance/vip_package") == 2; }));
  ASSERT_TRUE(settle([&] {
    const QStringList lines = log.taggedMessages();
    return std::any_of(lines.begin(), lines.end(), [](const QString& line) {
      return line.startsWith("VipPackage: 拉取失败，沿用上次结论：");
    });
  }));
  EXPECT_EQ(state->vipPackage()->packageName, "专业版");

  // Signed out while a query runs: cleared at once, the late answer dropped.
  FakeReply late = FakeReply::envelope(package("旗舰版"));
  late.delay = 200ms;
  fake.on("GET", "/api/v2/balance/vip_package", late);
  state->refreshVipPackage();
  const int generation = state->vipFetchGeneration;
  state->setIsAuthenticated(false);
  state->refreshVipPackage();
  EXPECT_EQ(state->vipFetchGeneration, generation + 1);
  EXPECT_FALSE(state->vipPackage());
  ASSERT_TRUE(settle([&] { return requestCount("/api/v2/balance/vip_package") == 3; }));
  state->setIsAuthenticated(true);
  // Answered after the late one, which must not show by then.
  FakeReply none = FakeReply::envelope(QJsonValue());
  none.delay = 400ms;
  fake.on("GET", "/api/v2/balance/vip_package", none);
  state->refreshVipPackage();
  ASSERT_TRUE(settle([&] { return log.taggedMessages().contains("VipPackage: 无生效套餐"); }));
  EXPECT_FALSE(state->vipPackage());
  EXPECT_FALSE(log.taggedMessages().join("\n").contains("旗舰版"));
}

TEST_F(AppStateUsage, PlanAnsweredAfterASignOutIsDropped) {
  storeSignedIn();
  client->setCachedToken(QStringLiteral("token-1"));
  state->setIsAuthenticated(true);
  fake.on("GET", "/api/v2/balance/vip_package",
          FakeReply::envelope(package("旗舰版")).withDelay(200ms));
  state->refreshVipPackage();
  ASSERT_TRUE(settle([&] { return requestCount("/api/v2/balance/vip_package") == 1; }));
  state->logout();

  // Answered after the plan: by then the plan's answer has come and gone.
  fake.on("GET", "/", FakeReply::raw(200, "x").withDelay(500ms));
  state->checkRemoteService();
  ASSERT_TRUE(settle([&] { return state->remoteServiceStatus() != ServiceStatus::unknown; }));
  EXPECT_FALSE(state->vipPackage());
  EXPECT_FALSE(log.taggedMessages().join("\n").contains("旗舰版"));
}

}  // namespace
