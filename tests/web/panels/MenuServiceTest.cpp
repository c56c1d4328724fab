// The business menu against the fake service: the reply table, freshness, the token's store.
#include "api/ServiceEndpoint.h"
#include "platform/Clock.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/SettingsStore.h"
#include "support/DelayedSteps.h"
#include "support/FakeService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "web/panels/MenuService.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class MenuEndpoint : public ServiceEndpoint {
 public:
  QString base;
  QString apiBaseURL() const override { return base; }
  void applyCommonHeaders(QNetworkRequest& request) const override {
    request.setRawHeader("Authorization", "Bearer device-token");
  }
};

QJsonObject item(const char* id, const char* url = "https://kzq.velto.test/p") {
  return {{"id", id}, {"name", QString("n") + id}, {"url", url}};
}

class MenuServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.start());
    ASSERT_TRUE(folder.isValid());
    settings = std::make_unique<SettingsStore>(folder.filePath("settings.ini"));
    endpoint.base = fake.baseURL();
  }
  MenuService& make() {
    menu = std::make_unique<MenuService>(MenuServiceEnvironment{
        endpoint, network, credentials, *settings, clock, [] { return QString("device-token"); },
        [] { return QString("acme"); },
        [this](MenuServiceEnvironment::TokenCompletion done) {
          ++refreshes;
          done(refreshed);
        },
        steps.scheduler()});
    return *menu;
  }
  bool fetched() {
    return waitUntil([&] { return !menu->isLoading(); }, 5s);
  }
  qsizetype menuRequests() const {
    qsizetype count = 0;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == "/api/menu") ++count;
    return count;
  }

  FakeService fake;
  QTemporaryDir folder;
  std::unique_ptr<SettingsStore> settings;
  MenuEndpoint endpoint;
  QNetworkAccessManager network;
  MemoryCredentialStore credentials;
  ManualClock clock;
  DelayedSteps steps{clock};
  std::optional<QString> refreshed;
  int refreshes = 0;
  std::unique_ptr<MenuService> menu;
};

TEST_F(MenuServiceTest, RepliesBecomeTheTreeOrTheErrorText) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::optional<QString> error;
    int groups;
  };
  const QJsonObject good{
      {"groups", QJsonArray{QJsonObject{{"name", "G"}, {"items", QJsonArray{item("1")}}}}},
      {"kzq_token", "kt"}};
  const QList<Case> cases = {
      {"tree", FakeReply::json(good), std::nullopt, 1},
      {"not json", FakeReply::raw(200, QByteArray(150, 'x'), "text/plain"),
       "菜单加载失败（200）：" + QString(100, 'x'), 0},
      {"empty body", FakeReply::raw(200, {}, "text/plain"), "菜单加载失败（200）：", 0},
      {"kzq login",
       FakeReply::json(QJsonObject{{"need_kzq_login", true}, {"groups", QJsonArray{}}}),
       "请先登录 KZQ 系统", 0},
      {"refused", FakeReply::json(QJsonObject{{"code", -1}, {"msg", "没有权限"}}, 500),
       "菜单加载失败（500）：没有权限", 0},
      {"refused without msg is judged by groups",
       FakeReply::json(QJsonObject{{"code", -1}, {"groups", QJsonArray{}}}), std::nullopt, 0},
      {"no groups", FakeReply::json(QJsonObject{{"code", 0}, {"kzq_token", "secret-kt"}}),
       "菜单加载失败（200）：响应缺少 groups 字段", 0},
      {"groups not objects", FakeReply::json(QJsonObject{{"groups", QJsonArray{1}}}),
       "菜单加载失败（200）：响应缺少 groups 字段", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.on("GET", "/api/menu", c.reply);
    MenuService& service = make();
    LogCapture log(QStringLiteral("MenuService"));
    service.fetchIfNeeded();
    ASSERT_TRUE(service.isLoading());
    ASSERT_TRUE(fetched());
    EXPECT_EQ(service.error(), c.error);
    EXPECT_EQ(service.groups().size(), c.groups);
    EXPECT_FALSE(log.messages().join('\n').contains("secret-kt"));
    EXPECT_FALSE(log.messages().join('\n').contains("device-token"));
    EXPECT_TRUE(log.messages().contains("fetch: token attached (len=12) tenant=acme"));
  }
  EXPECT_EQ(fake.requests().last().header("Authorization"), "Bearer device-token");

  endpoint.base = "not a url";
  make().fetchIfNeeded();
  EXPECT_EQ(menu->error(), "缺少菜单地址");
  EXPECT_FALSE(menu->isLoading());

  endpoint.base = "http://127.0.0.1:1";
  make().fetchIfNeeded();
  ASSERT_TRUE(fetched());
  ASSERT_TRUE(menu->error().has_value());
  EXPECT_FALSE(menu->error()->startsWith("菜单加载失败")) << menu->error()->toStdString();
}

TEST_F(MenuServiceTest, TreeIsFreshFor300SecondsThenFetchedAgain) {
  fake.on("GET", "/api/menu",
          FakeReply::json(QJsonObject{
              {"groups", QJsonArray{QJsonObject{{"name", "G"}, {"items", QJsonArray{item("1")}}}}},
              {"kzq_token", "kt-1"}}));
  MenuService& service = make();
  LogCapture log(QStringLiteral("MenuService"));
  service.fetchIfNeeded();
  ASSERT_TRUE(fetched());
  EXPECT_EQ(credentials.read("Velto.kzqToken"), "kt-1");
  EXPECT_EQ(menuRequests(), 1);

  refreshed = "kt-2";
  clock.advanceMSecs(299'000);
  service.fetchIfNeeded();
  EXPECT_EQ(refreshes, 1);
  // Never fetched is said as such, not as the time since year 1.
  EXPECT_EQ(log.messages().filter("fetchIfNeeded groups=").mid(0, 2),
            (QStringList{"fetchIfNeeded groups=0 loading=false sinceLastFetch=never",
                         "fetchIfNeeded groups=1 loading=false sinceLastFetch=299s"}));
  ASSERT_TRUE(waitUntil([&] { return service.kzqToken() == "kt-2"; }));
  EXPECT_EQ(credentials.read("Velto.kzqToken"), "kt-2");
  EXPECT_EQ(menuRequests(), 1);

  refreshed.reset();
  service.fetchIfNeeded();  // a refresh without a token changes nothing
  QCoreApplication::processEvents();
  EXPECT_EQ(service.kzqToken(), "kt-2");

  clock.advanceMSecs(2'000);
  service.fetchIfNeeded();
  ASSERT_TRUE(fetched());
  EXPECT_EQ(menuRequests(), 2);

  // A reply with groups but no token clears the published token; the stored one stays.
  fake.on("GET", "/api/menu", FakeReply::json(QJsonObject{{"groups", QJsonArray{}}}));
  clock.advanceMSecs(301'000);
  service.fetchIfNeeded();
  ASSERT_TRUE(fetched());
  EXPECT_EQ(service.kzqToken(), std::nullopt);
  EXPECT_EQ(credentials.read("Velto.kzqToken"), "kt-1");
  // An empty tree is never fresh.
  service.fetchIfNeeded();
  ASSERT_TRUE(fetched());
  EXPECT_EQ(menuRequests(), 4);
}

TEST_F(MenuServiceTest, TenantSwitchForgetsTreeAndTokenAndFetchesForTheNewTenant) {
  fake.on("GET", "/api/menu",
          FakeReply::json(QJsonObject{{"groups", QJsonArray{}}, {"kzq_token", "old"}}));
  MenuService& service = make();
  service.fetchIfNeeded();
  ASSERT_TRUE(fetched());
  ASSERT_EQ(credentials.read("Velto.kzqToken"), "old");

  // The switch lands while a request of the old tenant is in flight.
  fake.on("GET", "/api/menu",
          FakeReply::json(QJsonObject{
              {"groups", QJsonArray{QJsonObject{{"name", "新"}, {"items", QJsonArray{item("2")}}}}},
              {"kzq_token", "new"}}));
  service.fetchIfNeeded();
  ASSERT_TRUE(service.isLoading());
  service.scheduleFetch();
  EXPECT_EQ(credentials.read("Velto.kzqToken"), "old");  // removed by the queued reset
  ASSERT_TRUE(waitUntil([&] { return service.kzqToken() == "new"; }));
  EXPECT_EQ(service.groups().size(), 1);
  EXPECT_EQ(service.groups()[0].name, "新");
  EXPECT_EQ(credentials.read("Velto.kzqToken"), "new");
}

TEST_F(MenuServiceTest, WithKzqTokenRunsAtOnceOnTheTokenOrAtItsDeadline) {
  credentials.write("Velto.kzqToken", "held");
  MenuService& service = make();
  std::optional<std::optional<QString>> got;
  service.withKzqToken([&](const std::optional<QString>& token) { got = token; });
  EXPECT_EQ(got, std::optional<QString>("held"));
  EXPECT_EQ(menuRequests(), 0);

  credentials.remove("Velto.kzqToken");
  fake.on("GET", "/api/menu",
          FakeReply::json(QJsonObject{{"groups", QJsonArray{}}, {"kzq_token", ""}}));
  MenuService& second = make();
  got.reset();
  second.withKzqToken([&](const std::optional<QString>& token) { got = token; });
  ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
  EXPECT_EQ(*got, QString(""));  // an empty token passes
  steps.advance(31s);

  // No token ever comes: the caller is told so when the wait ends.
  credentials.remove("Velto.kzqToken");
  fake.on("GET", "/api/menu", FakeReply::json(QJsonObject{{"groups", QJsonArray{}}}));
  MenuService& third = make();
  got.reset();
  third.withKzqToken([&](const std::optional<QString>& token) { got = token; });
  ASSERT_TRUE(fetched());
  EXPECT_FALSE(got.has_value());
  steps.advance(29s);
  EXPECT_FALSE(got.has_value());
  steps.advance(1s);
  EXPECT_EQ(got, std::optional<std::optional<QString>>(std::in_place, std::nullopt));
  third.setKzqToken(QString("late"));
  QCoreApplication::processEvents();
  EXPECT_EQ(got, std::optional<std::optional<QString>>(std::in_place, std::nullopt));
}

TEST_F(MenuServiceTest, TokenLeftInTheSettingsFileMovesToTheCredentialStore) {
  settings->setValue("Velto.kzqToken", "legacy");
  MenuService& service = make();
  EXPECT_EQ(service.kzqToken(), "legacy");
  EXPECT_EQ(credentials.read("Velto.kzqToken"), "legacy");
  EXPECT_FALSE(settings->contains("Velto.kzqToken"));
}

TEST(MenuTreeTest, ParsingDropsEmptyBranchesAndFillsDefaults) {
  const QJsonObject withBadSubgroups{{"name", "A"},
                                     {"subgroups", QJsonArray{QJsonObject{{"name", "x"}}}},
                                     {"items", QJsonArray{item("1")}}};
  EXPECT_EQ(MenuGroup::parse(withBadSubgroups), std::nullopt);

  const auto onlyItems = MenuGroup::parse({{"name", "B"}, {"items", QJsonArray{item("1")}}});
  ASSERT_TRUE(onlyItems);
  ASSERT_EQ(onlyItems->subgroups.size(), 1);
  EXPECT_EQ(onlyItems->subgroups[0].id, "B_default");
  EXPECT_EQ(onlyItems->subgroups[0].name, "");
  EXPECT_EQ(onlyItems->subgroups[0].items[0].icon, "link");

  QJsonObject noURL = item("2");
  noURL.remove("url");
  EXPECT_EQ(MenuItem::parse(noURL), std::nullopt);

  const QJsonObject unnamed{{"items", QJsonArray{item("3")}}};
  const auto first = MenuSubGroup::parse(unnamed);
  const auto second = MenuSubGroup::parse(unnamed);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->id, second->id);
  const auto nested = MenuSubGroup::parse(
      {{"name", "S"},
       {"subsubgroups", QJsonArray{QJsonObject{{"items", QJsonArray{item("4")}}}}},
       {"items", QJsonArray{item("5")}}});
  ASSERT_TRUE(nested);
  EXPECT_TRUE(nested->items.isEmpty());
  EXPECT_EQ(nested->subsubgroups[0].items[0].id, "4");
  EXPECT_EQ(MenuGroup::parse({{"items", QJsonArray{item("1")}}}), std::nullopt);
}

}  // namespace
