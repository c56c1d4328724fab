#include "ClientTestBed.h"

#include "api/DesignCapabilityList.h"
#include "api/SceneHallCatalog.h"
#include "api/SceneHallStores.h"
#include "api/WorkflowPanelOptions.h"
#include "support/AwaitCompletion.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>

using namespace std::chrono_literals;

namespace {

using Item = SceneHallItem;
using QueryList = QList<std::pair<QString, QString>>;
using CapabilitiesOutcome = std::variant<DesignCapabilityList, QString>;

QJsonObject card(const QString& id, bool full = false) {
  QJsonObject object{{"id", id}, {"name", "技能 " + id}};
  if (full) object.insert("params", QJsonArray{QJsonObject{{"key", "size"}, {"control", "enum"}}});
  return object;
}

Item lightItem(const QString& id) {
  return Item::fromJson(card(id)).value();
}

QStringList ids(const QList<Item>& items) {
  QStringList result;
  for (const Item& item : items) result.append(item.id);
  return result;
}

QueryList queryOf(const RecordedRequest& request) {
  return request.query.queryItems(QUrl::FullyDecoded);
}

class SceneHallRequests : public ClientTestBed {
 protected:
  void SetUp() override {
    ClientTestBed::SetUp();
    signIn(QStringLiteral("tok-1"), QStringLiteral("union-1"), QStringLiteral("acme"));
  }

  std::optional<SceneHallCatalog> catalog(const std::optional<QString>& category, qint64 cursor,
                                          qint64 limit, const std::optional<QString>& query,
                                          bool lite) {
    return awaitCompletion<std::optional<SceneHallCatalog>>([&](auto done) {
             client->fetchSceneHallCatalog(category, cursor, limit, query, lite, false, done);
           })
        .value_or(std::nullopt);
  }

  QList<Item> allItems(bool forceRefresh) {
    return awaitCompletion<QList<Item>>(
               [&](auto done) { client->fetchAllSceneHallItems(forceRefresh, done); })
        .value_or(QList<Item>());
  }

  std::optional<Item> skillDetail(const QString& id) {
    return awaitCompletion<std::optional<Item>>(
               [&](auto done) { client->fetchSkillDetail(id, done); })
        .value_or(std::nullopt);
  }

  Item cachedDetail(const Item& given) {
    return awaitCompletion<Item>([&](auto done) { client->fetchSkillDetailCached(given, done); })
        .value_or(Item());
  }

  QList<Item> expertSkills(const QString& agentId) {
    return awaitCompletion<QList<Item>>(
               [&](auto done) { client->fetchExpertSkills(agentId, done); })
        .value_or(QList<Item>());
  }

  CapabilitiesOutcome capabilities() {
    return awaitCompletion<CapabilitiesOutcome>(
               [&](auto done) { client->fetchDesignCapabilities(done); })
        .value_or(QString());
  }

  // Serves catalogue pages by cursor: `pages[cursor]` answers the page at that cursor.
  void serveCatalogue(std::function<FakeReply(qint64 cursor)> page) {
    fake.on("GET", QStringLiteral("/client/scene-hall/catalog"),
            [page](const RecordedRequest& request) {
              return page(request.query.queryItemValue(QStringLiteral("cursor")).toLongLong());
            });
  }
};

TEST_F(SceneHallRequests, CataloguePageQuery) {
  fake.on("GET", QStringLiteral("/client/scene-hall/catalog"), FakeReply::envelope(QJsonObject()));
  struct Case {
    std::optional<QString> category;
    qint64 limit;
    std::optional<QString> query;
    bool lite;
    QueryList expected;
  };
  const QList<Case> cases = {
      {std::nullopt,
       60,
       std::nullopt,
       false,
       {{"tenant_id", "acme"}, {"cursor", "5"}, {"limit", "60"}}},
      {QStringLiteral("all"),
       0,
       QStringLiteral("  \n "),
       true,
       {{"tenant_id", "acme"}, {"cursor", "5"}, {"limit", "1"}, {"fields", "lite"}}},
      {QString(),
       -3,
       QStringLiteral(" 海报 \n"),
       false,
       {{"tenant_id", "acme"}, {"cursor", "5"}, {"limit", "1"}, {"category", ""}, {"q", "海报"}}},
      {QStringLiteral("a&b"),
       500,
       QStringLiteral("x+y"),
       true,
       {{"tenant_id", "acme"},
        {"cursor", "5"},
        {"limit", "200"},
        {"category", "a&b"},
        {"q", "x+y"},
        {"fields", "lite"}}},
  };
  for (qsizetype i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    catalog(c.category, 5, c.limit, c.query, c.lite);
    const RecordedRequest request = fake.requests().value(i);
    EXPECT_EQ(request.path, "/client/scene-hall/catalog");
    EXPECT_EQ(queryOf(request), c.expected) << i;
    EXPECT_EQ(request.method, "GET");
    expectCommonHeaders(request, "tok-1", "acme");
  }
}

TEST_F(SceneHallRequests, CataloguePageReplies) {
  struct Case {
    const char* name;
    FakeReply reply;
    bool page;
  };
  const QList<Case> cases = {
      {"page", FakeReply::envelope(QJsonObject{{"items", QJsonArray{card("a"), card("b")}}}), true},
      {"status is not looked at",
       FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject()}}, 503), true},
      {"code as text", FakeReply::json(QJsonObject{{"code", "0"}, {"data", QJsonObject()}}), false},
      {"failing code", FakeReply::failure(1, QStringLiteral("x")), false},
      {"data not an object", FakeReply::envelope(QJsonArray{}), false},
      {"no data", FakeReply::envelope(), false},
      {"not JSON", FakeReply::raw(200, "x"), false},
  };
  for (const Case& c : cases) {
    fake.on("GET", QStringLiteral("/client/scene-hall/catalog"), c.reply);
    EXPECT_EQ(catalog(std::nullopt, 0, 20, std::nullopt, true).has_value(), c.page) << c.name;
  }

  fake.on("GET", QStringLiteral("/client/scene-hall/catalog"),
          FakeReply::envelope(
              QJsonObject{{"items", QJsonArray{card("a"), QJsonObject{{"id", "b"}}, card("c")}},
                          {"nextCursor", 40}}));
  const std::optional<SceneHallCatalog> page = catalog(std::nullopt, 20, 20, std::nullopt, true);
  ASSERT_TRUE(page);
  EXPECT_EQ(ids(page->items), (QStringList{"a", "c"}));
  EXPECT_EQ(page->total, 2);
  EXPECT_EQ(page->nextCursor, 40);

  fake.stop();
  EXPECT_FALSE(catalog(std::nullopt, 0, 20, std::nullopt, true));
}

TEST_F(SceneHallRequests, CatalogueWithoutATenantSendsNothing) {
  for (const std::optional<QString>& tenant :
       {std::optional<QString>(), std::optional<QString>("")}) {
    config->setTenantCode(tenant);
    const auto page = completionAtOnce<std::optional<SceneHallCatalog>>([&](auto done) {
      client->fetchSceneHallCatalog(std::nullopt, 0, 20, std::nullopt, true, false, done);
    });
    ASSERT_TRUE(page);
    EXPECT_FALSE(*page);
  }
  EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(SceneHallRequests, WholeCataloguePagesWhileTheCursorGrows) {
  serveCatalogue([](qint64 cursor) {
    QJsonObject data{{"items", QJsonArray{card(QStringLiteral("c%1").arg(cursor))}}};
    if (cursor < 400) data.insert("nextCursor", cursor + 200);
    return FakeReply::envelope(data);
  });
  EXPECT_EQ(ids(allItems(false)), (QStringList{"c0", "c200", "c400"}));
  ASSERT_EQ(fake.requests().size(), 3);
  for (const RecordedRequest& request : fake.requests()) {
    EXPECT_EQ(request.query.queryItemValue("limit"), "200");
    EXPECT_EQ(request.query.queryItemValue("fields"), "lite");
    EXPECT_FALSE(request.query.hasQueryItem("category"));
    EXPECT_FALSE(request.query.hasQueryItem("q"));
  }

  // Stored for 300 seconds per tenant.
  clock.advanceMSecs(299'999);
  const auto fromStore = completionAtOnce<QList<Item>>(
      [&](auto done) { client->fetchAllSceneHallItems(false, done); });
  ASSERT_TRUE(fromStore);
  EXPECT_EQ(ids(*fromStore), (QStringList{"c0", "c200", "c400"}));
  EXPECT_EQ(fake.requests().size(), 3);

  allItems(true);
  EXPECT_EQ(fake.requests().size(), 6);
  clock.advanceMSecs(300'000);
  allItems(false);
  EXPECT_EQ(fake.requests().size(), 9);

  config->setTenantCode(QStringLiteral("other"));
  allItems(false);
  EXPECT_EQ(fake.requests().size(), 12);
}

TEST_F(SceneHallRequests, WholeCatalogueStopsWhenTheCursorDoesNotGrowOrAfterTwentyOnePages) {
  serveCatalogue([](qint64 cursor) {
    return FakeReply::envelope(
        QJsonObject{{"items", QJsonArray{card("x")}}, {"nextCursor", cursor}});
  });
  EXPECT_EQ(allItems(false).size(), 1);
  EXPECT_EQ(fake.requests().size(), 1);

  serveCatalogue([](qint64 cursor) {
    return FakeReply::envelope(
        QJsonObject{{"items", QJsonArray{card("x")}}, {"nextCursor", cursor + 1}});
  });
  EXPECT_EQ(allItems(true).size(), 21);
  EXPECT_EQ(fake.requests().size(), 1 + 21);
}

TEST_F(SceneHallRequests, WholeCatalogueFailingMidwayDeliversWhatItHasAndStoresNothing) {
  serveCatalogue([](qint64 cursor) {
    if (cursor == 400) return FakeReply::failure(500, QStringLiteral("忙"));
    return FakeReply::envelope(
        QJsonObject{{"items", QJsonArray{card(QStringLiteral("c%1").arg(cursor))}},
                    {"nextCursor", cursor + 200}});
  });
  EXPECT_EQ(ids(allItems(false)), (QStringList{"c0", "c200"}));
  EXPECT_EQ(fake.requests().size(), 3);
  allItems(false);
  EXPECT_EQ(fake.requests().size(), 6);
}

TEST_F(SceneHallRequests, SkillCardRequestAndReply) {
  fake.on("GET", QStringLiteral("/client/scene-hall/skill"),
          FakeReply::envelope(card("s 1/x", true)));
  const std::optional<Item> item = skillDetail(QStringLiteral("s 1/x"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->id, "s 1/x");
  EXPECT_TRUE(item->detailLoaded);
  ASSERT_EQ(item->params.size(), 1);

  const RecordedRequest request = fake.requests().value(0);
  EXPECT_EQ(request.path, "/client/scene-hall/skill");
  EXPECT_EQ(queryOf(request), (QueryList{{"tenant_id", "acme"}, {"id", "s 1/x"}}));
  EXPECT_EQ(request.method, "GET");
  expectCommonHeaders(request, "tok-1", "acme");

  fake.on("GET", QStringLiteral("/client/scene-hall/skill"), FakeReply::envelope(card("s2")));
  const std::optional<Item> light = skillDetail(QStringLiteral("s2"));
  ASSERT_TRUE(light);
  EXPECT_FALSE(light->detailLoaded);
}

TEST_F(SceneHallRequests, SkillCardFailuresAreLoggedWithTheirReason) {
  const QString tail = QStringLiteral(" → 该技能的参数面板不会显示");
  struct Case {
    const char* name;
    FakeReply reply;
    QString reason;
  };
  const QList<Case> cases = {
      {"failing code and status", FakeReply::json(QJsonObject{{"code", 500}}, 500),
       "服务端没给出卡片 code=500 http=500"},
      {"no data", FakeReply::json(QJsonObject{{"code", 0}}), "服务端没给出卡片 code=0 http=200"},
      {"data not an object", FakeReply::json(QJsonObject{{"code", 0}, {"data", "x"}}),
       "服务端没给出卡片 code=0 http=200"},
      {"code as text", FakeReply::json(QJsonObject{{"code", "0"}, {"data", card("s1")}}),
       "服务端没给出卡片 code=-1 http=200"},
      {"not JSON", FakeReply::raw(404, "abc"), "响应不是 JSON（3 字节） http=404"},
      {"no body", FakeReply::raw(200, {}), "没有响应体 http=200"},
      {"card without a name", FakeReply::envelope(QJsonObject{{"id", "s1"}}),
       "卡片解析为空 http=200"},
  };
  for (const Case& c : cases) {
    fake.on("GET", QStringLiteral("/client/scene-hall/skill"), c.reply);
    const LogCapture log("Serverless");
    EXPECT_FALSE(skillDetail(QStringLiteral("s1"))) << c.name;
    EXPECT_EQ(log.messages(), QStringList{"技能详情取不到 id=s1 原因=" + c.reason + tail})
        << c.name;
  }

  const LogCapture log("Serverless");
  EXPECT_FALSE(skillDetail(QString()));
  config->setTenantCode(QString());
  EXPECT_FALSE(skillDetail(QStringLiteral("s1")));
  EXPECT_EQ(log.messages(), (QStringList{"技能详情取不到 id= 原因=id 为空" + tail,
                                         "技能详情取不到 id=s1 原因=没有租户码" + tail}));
  EXPECT_EQ(fake.requests().size(), cases.size());

  config->setTenantCode(QStringLiteral("acme"));
  fake.stop();
  const LogCapture transportLog("Serverless");
  EXPECT_FALSE(skillDetail(QStringLiteral("s1")));
  const QStringList messages = transportLog.messages();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("技能详情取不到 id=s1 原因=网络失败："))
      << messages[0].toStdString();
  EXPECT_FALSE(messages[0].contains("http=")) << messages[0].toStdString();
  EXPECT_TRUE(messages[0].endsWith(tail));
}

TEST_F(SceneHallRequests, CachedSkillCardComesFromTheStoreForTenMinutes) {
  fake.on("GET", QStringLiteral("/client/scene-hall/skill"), FakeReply::envelope(card("s1", true)));
  const Item full = cachedDetail(lightItem("s1"));
  EXPECT_TRUE(full.detailLoaded);
  EXPECT_EQ(fake.requests().size(), 1);

  clock.advanceMSecs(599'999);
  const auto fromStore = completionAtOnce<Item>(
      [&](auto done) { client->fetchSkillDetailCached(lightItem("s1"), done); });
  ASSERT_TRUE(fromStore);
  EXPECT_TRUE(fromStore->detailLoaded);
  EXPECT_EQ(fake.requests().size(), 1);

  clock.advanceMSecs(1);
  cachedDetail(lightItem("s1"));
  EXPECT_EQ(fake.requests().size(), 2);

  // A card that is already full needs nothing.
  ASSERT_TRUE(
      completionAtOnce<Item>([&](auto done) { client->fetchSkillDetailCached(full, done); }));
  EXPECT_EQ(fake.requests().size(), 2);

  client->sceneHallStores().clearSkillDetails();
  cachedDetail(lightItem("s1"));
  EXPECT_EQ(fake.requests().size(), 3);
}

TEST_F(SceneHallRequests, CachedSkillCardFallsBackToTheGivenCard) {
  fake.on("GET", QStringLiteral("/client/scene-hall/skill"),
          FakeReply::failure(1, QStringLiteral("x")));
  const LogCapture log("Serverless");
  Item fallback = cachedDetail(lightItem("s1"));
  EXPECT_EQ(fallback.id, "s1");
  EXPECT_FALSE(fallback.detailLoaded);
  EXPECT_EQ(log.messages().value(1), "技能详情降级 id=s1 name=技能 s1：按无参数面板绑定");

  // A reply card without "params" is not full: not stored, and the given card comes back.
  fake.on("GET", QStringLiteral("/client/scene-hall/skill"), FakeReply::envelope(card("s1")));
  const LogCapture lightLog("Serverless");
  fallback = cachedDetail(lightItem("s1"));
  EXPECT_FALSE(fallback.detailLoaded);
  EXPECT_EQ(lightLog.messages(),
            QStringList{
                "技能详情取不到 id=s1 原因=响应缺 params 键，不予缓存 → 该技能的参数面板不会显示"});
  cachedDetail(lightItem("s1"));
  EXPECT_EQ(fake.requests().size(), 3);
}

TEST_F(SceneHallRequests, ExpertSkills) {
  fake.on(
      "GET", QStringLiteral("/client/scene-hall/expert-skills"),
      FakeReply::envelope(QJsonObject{{"items", QJsonArray{card("a"), QJsonObject{{"id", "b"}}}}}));
  EXPECT_EQ(ids(expertSkills(QStringLiteral("agent&1"))), QStringList{"a"});
  const RecordedRequest request = fake.requests().value(0);
  EXPECT_EQ(request.path, "/client/scene-hall/expert-skills");
  EXPECT_EQ(queryOf(request), (QueryList{{"tenant_id", "acme"}, {"agent_id", "agent&1"}}));
  EXPECT_EQ(request.method, "GET");
  expectCommonHeaders(request, "tok-1", "acme");

  // Stored for 300 seconds per tenant and expert.
  clock.advanceMSecs(299'999);
  const auto fromStore = completionAtOnce<QList<Item>>(
      [&](auto done) { client->fetchExpertSkills(QStringLiteral("agent&1"), done); });
  ASSERT_TRUE(fromStore);
  EXPECT_EQ(ids(*fromStore), QStringList{"a"});
  EXPECT_EQ(fake.requests().size(), 1);
  expertSkills(QStringLiteral("agent-2"));
  EXPECT_EQ(fake.requests().size(), 2);
  clock.advanceMSecs(1);
  expertSkills(QStringLiteral("agent&1"));
  EXPECT_EQ(fake.requests().size(), 3);
}

TEST_F(SceneHallRequests, EmptyExpertAnswersAreNotStored) {
  struct Case {
    const char* name;
    FakeReply reply;
  };
  const QList<Case> cases = {
      {"no skills", FakeReply::envelope(QJsonObject{{"items", QJsonArray{}}})},
      {"items with a non-object",
       FakeReply::envelope(QJsonObject{{"items", QJsonArray{card("a"), 1}}})},
      {"failing code", FakeReply::failure(1, QStringLiteral("x"))},
      {"code as text",
       FakeReply::json(
           QJsonObject{{"code", "0"}, {"data", QJsonObject{{"items", QJsonArray{card("a")}}}}})},
      {"not JSON", FakeReply::raw(200, "x")},
  };
  for (qsizetype i = 0; i < cases.size(); ++i) {
    fake.on("GET", QStringLiteral("/client/scene-hall/expert-skills"), cases[i].reply);
    EXPECT_TRUE(expertSkills(QStringLiteral("agent-1")).isEmpty()) << cases[i].name;
    EXPECT_EQ(fake.requests().size(), i + 1) << cases[i].name;
  }

  const qsizetype sent = fake.requests().size();
  EXPECT_TRUE(expertSkills(QString()).isEmpty());
  config->setTenantCode(std::nullopt);
  EXPECT_TRUE(expertSkills(QStringLiteral("agent-1")).isEmpty());
  EXPECT_EQ(fake.requests().size(), sent);
}

TEST_F(SceneHallRequests, WorkflowPanelOptions) {
  struct Case {
    const char* name;
    FakeReply reply;
    WorkflowPanelOptions expected;
  };
  const QList<Case> cases = {
      {"reply without code",
       FakeReply::json(QJsonObject{
           {"data",
            QJsonObject{{"needsLogin", true},
                        {"options", QJsonObject{{"shop", QJsonArray{QJsonObject{{"value", "s1"}}}},
                                                {"none", QJsonArray{QJsonObject{{"label", "x"}}}}}},
                        {"defaults", QJsonObject{{"shop", "s1"}}}}}}),
       WorkflowPanelOptions{{{"shop", {{"s1", "s1"}}}}, {{"shop", "s1"}}, true}},
      {"failing code is not checked",
       FakeReply::json(QJsonObject{{"code", 1}, {"data", QJsonObject{{"needsLogin", true}}}}),
       WorkflowPanelOptions{{}, {}, true}},
      {"no data", FakeReply::json(QJsonObject{{"code", 0}}), WorkflowPanelOptions()},
      {"not JSON", FakeReply::raw(500, "x"), WorkflowPanelOptions()},
  };
  for (const Case& c : cases) {
    fake.on("GET", QStringLiteral("/client/workflow/panel-options"), c.reply);
    const auto options = awaitCompletion<WorkflowPanelOptions>(
        [&](auto done) { client->fetchWorkflowPanelOptions(QStringLiteral("shop&sales"), done); });
    ASSERT_TRUE(options) << c.name;
    EXPECT_EQ(*options, c.expected) << c.name;
  }
  const RecordedRequest request = fake.requests().value(0);
  EXPECT_EQ(request.path, "/client/workflow/panel-options");
  EXPECT_EQ(queryOf(request), (QueryList{{"workflow_type", "shop&sales"}}));
  EXPECT_EQ(request.method, "GET");
  expectCommonHeaders(request, "tok-1", "acme");

  fake.stop();
  EXPECT_EQ(awaitCompletion<WorkflowPanelOptions>(
                [&](auto done) { client->fetchWorkflowPanelOptions(QStringLiteral("x"), done); }),
            WorkflowPanelOptions());
}

TEST_F(SceneHallRequests, DesignCapabilities) {
  const QJsonObject scenes{
      {"scenes",
       QJsonArray{QJsonObject{
                      {"name", "商品"},
                      {"tools",
                       QJsonArray{QJsonObject{{"capability", "white_background"}, {"name", "白底"}},
                                  QJsonObject{{"capability", "nope"}, {"name", "未知"}}}}},
                  QJsonObject{{"name", "营销"},
                              {"tools", QJsonArray{QJsonObject{{"capability", "poster_design"},
                                                               {"name", "海报"}}}}}}}};
  fake.on("GET", QStringLiteral("/client/design/capabilities"), FakeReply::envelope(scenes));
  EXPECT_EQ(capabilities(),
            CapabilitiesOutcome(DesignCapabilityList{{{"white_background", "白底", "商品", true},
                                                      {"poster_design", "海报", "营销", false}},
                                                     3}));
  const RecordedRequest request = fake.requests().value(0);
  EXPECT_EQ(request.path, "/client/design/capabilities");
  EXPECT_EQ(queryOf(request), (QueryList{{"tenant_id", "acme"}}));
  EXPECT_EQ(request.method, "GET");
  expectCommonHeaders(request, "tok-1", "acme");

  struct Case {
    const char* name;
    FakeReply reply;
    QString reason;
  };
  const QList<Case> cases = {
      {"no code", FakeReply::json(QJsonObject{{"message", "维护中"}}), "服务端 code=缺席：维护中"},
      {"code with msg only", FakeReply::json(QJsonObject{{"code", 3}, {"msg", "无权"}}),
       "服务端 code=3：无权"},
      {"message before msg",
       FakeReply::json(QJsonObject{{"code", 3}, {"message", "先"}, {"msg", "后"}}),
       "服务端 code=3：先"},
      {"code as text", FakeReply::json(QJsonObject{{"code", "0"}}), "服务端 code=0：无 message"},
      {"no scenes", FakeReply::envelope(QJsonObject()), "HTTP 200：data.scenes 缺席"},
      {"scenes with a non-object",
       FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject{{"scenes", QJsonArray{1}}}}},
                       201),
       "HTTP 201：data.scenes 缺席"},
      {"not JSON", FakeReply::raw(502, "<html>"), "HTTP 502：响应不是 JSON"},
      {"no body", FakeReply::raw(204, {}), "HTTP 204：没有响应体"},
  };
  for (const Case& c : cases) {
    fake.on("GET", QStringLiteral("/client/design/capabilities"), c.reply);
    EXPECT_EQ(capabilities(), CapabilitiesOutcome(c.reason)) << c.name;
  }

  config->setTenantCode(QString());
  const qsizetype sent = fake.requests().size();
  EXPECT_EQ(completionAtOnce<CapabilitiesOutcome>(
                [&](auto done) { client->fetchDesignCapabilities(done); }),
            CapabilitiesOutcome(QStringLiteral("本机还没有租户码")));
  EXPECT_EQ(fake.requests().size(), sent);

  config->setTenantCode(QStringLiteral("acme"));
  fake.stop();
  const CapabilitiesOutcome transport = capabilities();
  ASSERT_TRUE(std::holds_alternative<QString>(transport));
  EXPECT_TRUE(std::get<QString>(transport).startsWith("网络错误："));
}

TEST_F(SceneHallRequests, ResetEmptiesEveryStore) {
  serveCatalogue([](qint64) {
    return FakeReply::envelope(QJsonObject{{"items", QJsonArray{card("a")}}});
  });
  fake.on("GET", QStringLiteral("/client/scene-hall/skill"), FakeReply::envelope(card("s1", true)));
  fake.on("GET", QStringLiteral("/client/scene-hall/expert-skills"),
          FakeReply::envelope(QJsonObject{{"items", QJsonArray{card("a")}}}));
  allItems(false);
  cachedDetail(lightItem("s1"));
  expertSkills(QStringLiteral("agent-1"));
  ASSERT_EQ(fake.requests().size(), 3);

  allItems(false);
  cachedDetail(lightItem("s1"));
  expertSkills(QStringLiteral("agent-1"));
  ASSERT_EQ(fake.requests().size(), 3);

  client->sceneHallStores().reset();
  allItems(false);
  cachedDetail(lightItem("s1"));
  expertSkills(QStringLiteral("agent-1"));
  EXPECT_EQ(fake.requests().size(), 6);
}

TEST_F(SceneHallRequests, AnswersAskedForBeforeATenantSwitchAreNotKept) {
  serveCatalogue([](qint64 cursor) {
    QJsonObject data{{"items", QJsonArray{card(QStringLiteral("c%1").arg(cursor))}}};
    if (cursor < 200) data.insert("nextCursor", cursor + 200);
    return FakeReply::envelope(data).withDelay(300ms);
  });
  fake.on("GET", QStringLiteral("/client/scene-hall/skill"),
          FakeReply::envelope(card("s1", true)).withDelay(300ms));
  fake.on("GET", QStringLiteral("/client/scene-hall/expert-skills"),
          FakeReply::envelope(QJsonObject{{"items", QJsonArray{card("a")}}}).withDelay(300ms));
  std::optional<QList<Item>> catalogue;
  std::optional<Item> detail;
  std::optional<QList<Item>> experts;
  client->fetchAllSceneHallItems(false, [&](const QList<Item>& i) { catalogue = i; });
  client->fetchSkillDetailCached(lightItem("s1"), [&](const Item& i) { detail = i; });
  client->fetchExpertSkills(QStringLiteral("agent-1"), [&](const QList<Item>& i) { experts = i; });
  ASSERT_TRUE(fake.waitForRequests(3));

  // The tenant switch, as the app state makes it.
  config->setTenantCode(QStringLiteral("other"));
  client->sceneHallStores().reset();
  ASSERT_TRUE(waitUntil([&] { return catalogue && detail && experts; }));
  EXPECT_TRUE(catalogue->isEmpty());
  EXPECT_FALSE(detail->detailLoaded);
  EXPECT_TRUE(experts->isEmpty());
  EXPECT_EQ(fake.requests().size(), 3);

  // Nothing of the first tenant was kept, not even for its return.
  config->setTenantCode(QStringLiteral("acme"));
  SceneHallStores& stores = client->sceneHallStores();
  EXPECT_FALSE(stores.sceneHallItems(QStringLiteral("acme")));
  EXPECT_FALSE(stores.skillDetail(QStringLiteral("s1")));
  EXPECT_FALSE(stores.expertSkills(SceneHallStores::expertKey("acme", "agent-1")));
}

TEST(SceneHallStores, EntriesLiveForTheirLifetimes) {
  ManualClock clock;
  SceneHallStores stores(clock);
  Item full = lightItem("s1");
  full.detailLoaded = true;
  stores.storeSkillDetail(full);
  stores.storeSceneHallItems(QStringLiteral("acme"), {lightItem("a")});
  const QString expert = SceneHallStores::expertKey(QStringLiteral("acme"), QStringLiteral("e1"));
  EXPECT_EQ(expert, "acme|e1");
  EXPECT_EQ(SceneHallStores::expertKey(QString(), QStringLiteral("e1")), "|e1");
  stores.storeExpertSkills(expert, {lightItem("b")});

  clock.advanceMSecs(299'999);
  EXPECT_TRUE(stores.sceneHallItems(QStringLiteral("acme")));
  EXPECT_FALSE(stores.sceneHallItems(QStringLiteral("other")));
  EXPECT_TRUE(stores.expertSkills(expert));
  clock.advanceMSecs(1);
  EXPECT_FALSE(stores.sceneHallItems(QStringLiteral("acme")));
  EXPECT_FALSE(stores.expertSkills(expert));
  EXPECT_TRUE(stores.skillDetail(QStringLiteral("s1")));

  clock.advanceMSecs(300'000);
  EXPECT_FALSE(stores.skillDetail(QStringLiteral("s1")));
  // The stale card was removed on that look-up, so turning the clock back finds nothing.
  clock.advanceMSecs(-1);
  EXPECT_FALSE(stores.skillDetail(QStringLiteral("s1")));
}

TEST(SceneHallStores, ANewerAnswerReplacesTheEntryAndResetEmptiesAll) {
  ManualClock clock;
  SceneHallStores stores(clock);
  stores.storeSceneHallItems(QStringLiteral("acme"), {lightItem("a")});
  stores.storeSceneHallItems(QStringLiteral("other"), {lightItem("b")});
  EXPECT_FALSE(stores.sceneHallItems(QStringLiteral("acme")));
  EXPECT_EQ(ids(stores.sceneHallItems(QStringLiteral("other")).value()), QStringList{"b"});

  Item full = lightItem("s1");
  full.detailLoaded = true;
  stores.storeSkillDetail(full);
  stores.storeExpertSkills(QStringLiteral("other|e"), {lightItem("c")});
  stores.reset();
  EXPECT_FALSE(stores.sceneHallItems(QStringLiteral("other")));
  EXPECT_FALSE(stores.skillDetail(QStringLiteral("s1")));
  EXPECT_FALSE(stores.expertSkills(QStringLiteral("other|e")));
}

}  // namespace
