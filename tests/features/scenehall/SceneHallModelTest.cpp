// The catalogue model against the fake service: the first page and the next, the cache of each
// category and its quiet reload, the debounced search, refresh and failures, replies that are
// no longer wanted (newer request, other category or search, tenant reset, earlier owner), and
// the captions and groups the page shows.
#include "SceneHallJson.h"
#include "api/SceneHallStores.h"
#include "features/scenehall/SceneHallModel.h"
#include "support/ClientRig.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

const QString kCatalog = QStringLiteral("/client/scene-hall/catalog");

QJsonArray hallCategories() {
  return {categoryJson("report", "报告简报", 3), categoryJson("hr", "人事", 2, "#0F99AD"),
          categoryJson("expert", "", 4)};
}

class SceneHallModelTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    client->setCachedToken(QStringLiteral("tok-1"));
    config->setUserUnionId(QStringLiteral("union-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
    model = std::make_unique<SceneHallModel>(*client, *config, clock);
    QObject::connect(model.get(), &SceneHallModel::changed, [this] {
      QStringList ids;
      for (const SceneHallItem& item : model->items()) ids.append(item.id);
      seen.append(ids.join(u','));
    });
  }

  QList<RecordedRequest> catalogRequests() const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == kCatalog) found.append(request);
    return found;
  }
  QStringList ids() const {
    QStringList list;
    for (const SceneHallItem& item : model->items()) list.append(item.id);
    return list;
  }
  void settle() {
    ASSERT_TRUE(waitUntil([&] { return !model->loading() && !model->refreshing(); }));
  }

  std::unique_ptr<SceneHallModel> model;
  QStringList seen;
};

TEST_F(SceneHallModelTest, PagesAreAskedForAppendedAndCachedPerCategory) {
  fake.on("GET", kCatalog,
          {FakeReply::envelope(pageJson({sceneJson("r1", "周报助手"), sceneJson("r2", "日报助手")},
                                        hallCategories(), 2, 5)),
           FakeReply::envelope(pageJson({sceneJson("r3", "月报助手")}, {}, std::nullopt, 5))});
  model->loadIfNeeded();
  EXPECT_TRUE(model->loading());
  settle();
  ASSERT_EQ(catalogRequests().size(), 1);
  const QUrlQuery first = catalogRequests().constFirst().query;
  EXPECT_EQ(first.queryItemValue("tenant_id"), "tenant-1");
  EXPECT_EQ(first.queryItemValue("cursor"), "0");
  EXPECT_EQ(first.queryItemValue("limit"), "200");
  EXPECT_EQ(first.queryItemValue("fields"), "lite");
  EXPECT_FALSE(first.hasQueryItem("category"));
  EXPECT_FALSE(first.hasQueryItem("q"));
  EXPECT_EQ(ids(), QStringList({"r1", "r2"}));
  EXPECT_EQ(model->categories().size(), 3);
  EXPECT_EQ(model->nextCursor(), 2);
  EXPECT_EQ(model->viewTotal(), 5);
  EXPECT_EQ(model->lastLoadedAt(), clock.nowMSecsSinceEpoch());
  EXPECT_EQ(model->countCaption(), "2/9 个 · 热度优先");

  model->loadIfNeeded();        // a list is there
  model->loadMoreIfLast("r1");  // not the last card
  EXPECT_EQ(catalogRequests().size(), 1);
  model->loadMoreIfLast("r2");
  settle();
  ASSERT_EQ(catalogRequests().size(), 2);
  EXPECT_EQ(catalogRequests().at(1).query.queryItemValue("cursor"), "2");
  EXPECT_EQ(ids(), QStringList({"r1", "r2", "r3"}));
  EXPECT_EQ(model->categories().size(), 3) << "a page without categories keeps them";
  EXPECT_EQ(model->nextCursor(), std::nullopt);
  EXPECT_EQ(model->cacheByCat().value("all").items.size(), 3);

  // A category without a cache entry loads; coming back shows the cache without a request.
  fake.on("GET", kCatalog + "?category=hr",
          FakeReply::envelope(pageJson({sceneJson("h1", "请假审批", "hr")}, {}, std::nullopt, 2)));
  model->selectCategory("hr");
  EXPECT_TRUE(model->items().isEmpty());
  EXPECT_TRUE(model->loading());
  settle();
  EXPECT_EQ(ids(), QStringList({"h1"}));
  EXPECT_EQ(catalogRequests().constLast().query.queryItemValue("category"), "hr");
  model->selectCategory("hr");
  model->selectCategory("all");
  EXPECT_EQ(ids(), QStringList({"r1", "r2", "r3"}));
  EXPECT_FALSE(model->loading());
  EXPECT_EQ(catalogRequests().size(), 3);

  // Older than ten minutes: shown at once, then replaced by a quiet reload.
  clock.advanceMSecs(601'000);
  fake.on("GET", kCatalog + "?category=hr",
          FakeReply::envelope(pageJson({sceneJson("h2", "入职办理", "hr")}, {}, std::nullopt, 2)));
  model->selectCategory("hr");
  EXPECT_EQ(ids(), QStringList({"h1"}));
  EXPECT_FALSE(model->loading());
  ASSERT_TRUE(waitUntil([&] { return ids() == QStringList({"h2"}); }));
  EXPECT_EQ(catalogRequests().size(), 4);
}

TEST_F(SceneHallModelTest, SearchRunsOnceAfterTheLastKeyAndAnEmptySearchRestoresTheCache) {
  fake.on("GET", kCatalog,
          FakeReply::envelope(pageJson({sceneJson("r1", "周报助手")}, hallCategories())));
  fake.on("GET", kCatalog + "?q=周报",
          FakeReply::envelope(pageJson({sceneJson("s1", "周报润色")}, {}, 1, 7)));
  model->loadIfNeeded();
  settle();

  const QString typed = QStringLiteral("\u3000周报 ");
  for (int length = 1; length <= typed.size(); ++length) model->setSearch(typed.left(length));
  for (const QString& text : {QStringLiteral("\u3000周"), typed}) model->setSearch(text);
  ASSERT_TRUE(waitUntil([&] { return ids() == QStringList({"s1"}); }));
  settle();
  int searches = 0;
  for (const RecordedRequest& request : catalogRequests())
    if (request.query.hasQueryItem("q")) ++searches;
  EXPECT_EQ(searches, 1);
  EXPECT_EQ(model->sectionTitle(), "搜索结果");
  EXPECT_EQ(model->countCaption(), "1/7 个 · 匹配");
  EXPECT_EQ(model->cacheByCat().value("all").items.constFirst().id, "r1")
      << "search pages are not cached";

  const qsizetype before = catalogRequests().size();
  model->setSearch(QStringLiteral(" \t "));
  ASSERT_TRUE(waitUntil([&] { return ids() == QStringList({"r1"}); }));
  EXPECT_EQ(catalogRequests().size(), before);
  EXPECT_EQ(model->viewTotal(), 1);
  EXPECT_EQ(model->sectionTitle(), "全部技能");
}

TEST_F(SceneHallModelTest, RepliesNoLongerWantedChangeNothing) {
  // The first reply is held a little so that the second request is surely the route's second.
  FakeReply stale =
      FakeReply::envelope(pageJson({sceneJson("old", "旧租户的技能")}, hallCategories()));
  stale.delay = 100ms;
  FakeReply fresh = FakeReply::envelope(pageJson({sceneJson("new", "新的技能")}, hallCategories()));
  fresh.delay = 300ms;
  const struct {
    const char* what;
    std::function<void()> meanwhile;
  } cases[] = {
      {"another category chosen", [&] { model->selectCategory("doc"); }},
      {"a tenant reset",
       [&] {
         model->resetForTenantSwitch();
         model->loadIfNeeded();
       }},
      {"a refresh", [&] { model->refresh(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model->resetForTenantSwitch();
    seen.clear();
    fake.on("GET", kCatalog, QList<FakeReply>{stale, fresh});
    fake.on("GET", kCatalog + "?category=doc", fresh);
    const qsizetype sent = fake.requests().size();
    model->loadIfNeeded();
    ASSERT_TRUE(fake.waitForRequests(sent + 1));
    c.meanwhile();  // before the first reply can be read
    ASSERT_TRUE(waitUntil([&] { return ids() == QStringList({"new"}); }));
    EXPECT_FALSE(seen.join('|').contains("old")) << seen.join('|').toStdString();
  }

  // A reply for the user who signed out is dropped with a log line.
  model->resetForTenantSwitch();
  fake.on("GET", kCatalog, stale);
  LogCapture log(QStringLiteral("SceneHall"));
  model->loadIfNeeded();
  config->setUserUnionId(QStringLiteral("union-2"));
  ASSERT_TRUE(waitUntil([&] { return !log.messages().isEmpty(); }));
  EXPECT_EQ(log.messages().constFirst(), "场景馆目录：发出后账号或租户已换，丢弃");
  EXPECT_TRUE(model->items().isEmpty());
}

TEST_F(SceneHallModelTest, FailuresRefreshAndTheTenantReset) {
  fake.on("GET", kCatalog,
          FakeReply::envelope(pageJson({sceneJson("r1", "周报助手")}, hallCategories(), 1)));
  model->loadIfNeeded();
  settle();

  // A failed next page keeps the list and its cursor; a failed first page empties it.
  fake.on("GET", kCatalog, FakeReply::failure(500, "busy"));
  model->loadMoreIfLast("r1");
  settle();
  EXPECT_EQ(ids(), QStringList({"r1"}));
  EXPECT_EQ(model->nextCursor(), 1);
  EXPECT_FALSE(model->loadFailed());

  SceneHallItem full =
      *SceneHallItem::fromJson(sceneJson("r1", "周报助手", "report", {{"params", QJsonArray()}}));
  client->sceneHallStores().storeSkillDetail(full);
  model->refresh();
  EXPECT_TRUE(model->refreshing());
  model->loadIfNeeded();  // nothing while a refresh runs
  EXPECT_EQ(client->sceneHallStores().skillDetail("r1"), std::nullopt);
  settle();
  EXPECT_TRUE(model->loadFailed());
  EXPECT_TRUE(model->items().isEmpty());

  const int generation = model->tenantGeneration();
  model->setSearch("合同");
  model->resetForTenantSwitch();
  EXPECT_EQ(model->tenantGeneration(), generation + 1);
  EXPECT_EQ(model->selected(), "all");
  EXPECT_EQ(model->search(), "");
  EXPECT_TRUE(model->categories().isEmpty());
  EXPECT_TRUE(model->cacheByCat().isEmpty());
  EXPECT_FALSE(model->loadFailed());
  EXPECT_EQ(model->allCategoriesCount(), 0);
}

TEST_F(SceneHallModelTest, ExpertGroupsTitlesAndCaptions) {
  fake.on("GET", kCatalog,
          FakeReply::envelope(pageJson(
              {sceneJson("e1", "招聘 JD", "expert", {{"isExpert", true}, {"expert", "招聘专家"}}),
               sceneJson("g1", "通用问答", "general"),
               sceneJson("e2", "无名专家技能", "expert", {{"isExpert", true}}),
               sceneJson("e3", "面试评估", "expert", {{"isExpert", true}, {"expert", "招聘专家"}})},
              hallCategories(), std::nullopt, 4)));
  fake.on("GET", kCatalog + "?category=expert",
          FakeReply::envelope(pageJson(
              {sceneJson("e1", "招聘 JD", "expert", {{"isExpert", true}, {"expert", "招聘专家"}}),
               sceneJson("e2", "无名专家技能", "expert", {{"isExpert", true}})},
              {}, std::nullopt, 2)));
  model->loadIfNeeded();
  settle();
  EXPECT_FALSE(model->showsExpertGroups());
  EXPECT_EQ(model->countCaption(), "4/9 个 · 热度优先");

  model->selectCategory("expert");
  settle();
  EXPECT_TRUE(model->showsExpertGroups());
  const QList<SceneHallModel::ExpertGroup> groups = model->expertGroups();
  ASSERT_EQ(groups.size(), 2);
  EXPECT_EQ(groups[0].name, "招聘专家");
  EXPECT_EQ(groups[1].name, "专家");
  EXPECT_EQ(model->sectionTitle(), "专家") << "the built-in label stands in for an empty one";
  EXPECT_EQ(model->countCaption(), "2/4 个 · 热度优先");

  model->setSearch("招聘");
  EXPECT_FALSE(model->showsExpertGroups());

  // A key no category has: no total.
  model->resetForTenantSwitch();
  fake.on("GET", kCatalog + "?category=kzq",
          FakeReply::envelope(pageJson({sceneJson("k1", "后台查询", "kzq")}, hallCategories())));
  model->selectCategory("kzq");
  settle();
  EXPECT_EQ(model->countCaption(), "1 个 · 热度优先");
  EXPECT_EQ(model->sectionTitle(), "KZQ后台");
}

}  // namespace
