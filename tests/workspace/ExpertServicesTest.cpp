// The expert service and the company projects against the fake service: the expert rows with
// their defaults, the retries, the answers of an earlier tenant dropped; the company projects'
// outcomes with their texts and logs, the overdue count, and the status labels and paths.
#include "support/ClientRig.h"
#include "support/FinishedReplies.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "workspace/experts/CompanyProjectsService.h"
#include "workspace/experts/ExpertService.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ExpertServicesTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    experts = std::make_unique<ExpertService>(*client, session, [](auto, auto again) { again(); });
    projects = std::make_unique<CompanyProjectsService>(*client, session);
  }

  qsizetype asked(const QString& path) const {
    qsizetype n = 0;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == path) ++n;
    return n;
  }

  QNetworkAccessManager session;
  std::unique_ptr<ExpertService> experts;
  std::unique_ptr<CompanyProjectsService> projects;
};

TEST_F(ExpertServicesTest, ExpertRowsTakeTheirDefaultsAndFailedAnswersAreRetriedTwice) {
  const QJsonArray rows{
      QJsonObject{{"expert_id", ""}, {"name", "无名"}}, QJsonObject{{"expert_id", "e1"}},
      QJsonObject{{"expert_id", "e2"},
                  {"name", "法务"},
                  {"icon", "Compass"},
                  {"capabilities", QJsonObject{{"web", true}, {"note", "yes"}}},
                  {"suggested_questions", QJsonArray{" \t", 7, "  合同风险？ ", "下一步"}},
                  {"suggested_question_pool", QJsonArray{"  "}},
                  {"default_model", "  m-1\t"}},
      QJsonObject{{"expert_id", "e3"},
                  {"name", "销售"},
                  {"icon", "custom.symbol"},
                  {"default_model", "   "}}};
  fake.on("GET", "/api/native/experts",
          QList<FakeReply>{FakeReply::raw(502, "bad"), FakeReply::json(QJsonObject{{"list", 1}}),
                           FakeReply::json(QJsonObject{{"experts", rows}})});
  experts->loadExperts(2);
  EXPECT_TRUE(experts->isLoading());
  ASSERT_TRUE(waitUntil([&] { return experts->loadedGeneration() == 1; }));
  EXPECT_EQ(asked("/api/native/experts"), 3) << "two failures, two retries";
  EXPECT_FALSE(experts->isLoading());

  const Experts& list = experts->experts();
  ASSERT_EQ(list.size(), 3) << "a row with an empty id is skipped";
  EXPECT_EQ(list[0].name, "专家");
  EXPECT_TRUE(list[0].capabilities.isEmpty());
  EXPECT_TRUE(list[0].suggestedQuestions.isEmpty());
  EXPECT_EQ(list[0].suggestedQuestionPool, std::nullopt);
  EXPECT_EQ(list[0].defaultModel, std::nullopt);
  EXPECT_EQ(list[0].symbolName(), "person.crop.circle.badge.checkmark");
  EXPECT_EQ(list[1].capabilities, (QMap<QString, bool>{{"web", true}}));
  EXPECT_EQ(list[1].suggestedQuestions, (QStringList{"  合同风险？ ", "下一步"}));
  EXPECT_EQ(list[1].suggestedQuestionPool, QStringList());
  EXPECT_EQ(list[1].defaultModel, "m-1");
  EXPECT_EQ(list[1].symbolName(), "person.crop.circle.badge.checkmark") << "keywords are exact";
  EXPECT_EQ(list[2].symbolName(), "custom.symbol");
  EXPECT_EQ(list[2].defaultModel, std::nullopt);

  // The last retry fails: the list stays.
  fake.on("GET", "/api/native/experts", FakeReply::raw(500, ""));
  experts->loadExperts(2);
  ASSERT_TRUE(
      waitUntil([&] { return asked("/api/native/experts") == 6 && !experts->isLoading(); }));
  EXPECT_EQ(experts->experts().size(), 3);
  EXPECT_EQ(experts->loadedGeneration(), 1);
}

TEST_F(ExpertServicesTest, AnExpertListAskedForBeforeATenantResetIsDropped) {
  FakeReply late = FakeReply::json(QJsonObject{
      {"experts", QJsonArray{QJsonObject{{"expert_id", "old"}, {"name", "上个租户的"}}}}});
  late.delay = std::chrono::milliseconds(300);
  fake.on("GET", "/api/native/experts", late);
  const FinishedReplies answers(session, QStringLiteral("/api/native/experts"));
  experts->loadExperts(0);
  ASSERT_TRUE(waitUntil([&] { return asked("/api/native/experts") == 1; }));
  experts->resetForTenantSwitch();
  EXPECT_EQ(experts->tenantGeneration(), 1);
  EXPECT_FALSE(experts->isLoading());

  FakeReply fresh = FakeReply::json(QJsonObject{
      {"experts", QJsonArray{QJsonObject{{"expert_id", "new"}, {"name", "这个租户的"}}}}});
  fresh.delay = std::chrono::milliseconds(600);
  fake.on("GET", "/api/native/experts", fresh);
  experts->loadExperts(0);
  ASSERT_TRUE(waitUntil([&] { return experts->loadedGeneration() == 1; }));
  ASSERT_EQ(experts->experts().size(), 1);
  EXPECT_EQ(experts->experts().first().expertId, "new");
  ASSERT_TRUE(waitUntil([&] { return answers.count() == 2; }));
  EXPECT_EQ(experts->loadedGeneration(), 1) << "the earlier tenant's answer never applied";
}

TEST_F(ExpertServicesTest, CompanyProjectAnswersGiveTheirOutcomesAndLogLines) {
  using O = CompanyProjectsOutcome;
  const QJsonObject one{
      {"id", "p1"}, {"status", "ok"}, {"kind", "process"}, {"unread_mentions", 2}};
  struct Case {
    FakeReply reply;
    O outcome;
    QString log;
  };
  const QList<Case> cases = {
      {FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject{{"items", QJsonArray{}}}}}),
       O::listed({}), "拉到公司项目 n=0 unread_mentions在场=0/0"},
      {FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject{{"items", QJsonArray{one}}}}}),
       O::listed({CompanyProject{"p1", "p1", "ok", "process", 2}}),
       "拉到公司项目 n=1 unread_mentions在场=1/1"},
      {FakeReply::json(QJsonObject{
           {"code", 0},
           {"data", QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "p1"},
                                                                 {"status", "ok"},
                                                                 {"code", "G-7"},
                                                                 {"unread_mentions", true}},
                                                     QJsonObject{{"id", "p2"},
                                                                 {"status", "ok"},
                                                                 {"title", ""}}}}}}}),
       O::listed(
           {CompanyProject{"p1", "G-7", "ok", {}, {}}, CompanyProject{"p2", "p2", "ok", {}, {}}}),
       "拉到公司项目 n=2 unread_mentions在场=0/2"},
      {FakeReply::json(QJsonObject{{"code", 1}}), O::failedWith("响应信封不对（code≠0 或缺 data）"),
       "公司项目查不到：响应信封不对（code≠0 或缺 data）（段里画「暂时查不到」，不当成没有）"},
      {FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject{}}}),
       O::failedWith("响应缺 items"),
       "公司项目查不到：响应缺 items（段里画「暂时查不到」，不当成没有）"},
      {FakeReply::json(QJsonObject{
           {"code", 0},
           {"data", QJsonObject{{"items", QJsonArray{one, QJsonObject{{"id", "p2"}}, one}}}}}),
       O::failedWith("有 1 行缺 id/status"),
       "公司项目查不到：有 1 行缺 id/status（段里画「暂时查不到」，不当成没有）"},
      {FakeReply::json(QJsonObject{{"detail", QJsonObject{{"message", "no_goal_access"}}}}, 403),
       O::noGoalAccess(), "公司项目 403 no_goal_access：这个人没有公司目标权限，段不画"},
      {FakeReply::json(QJsonObject{{"data", QJsonObject{{"reason", "no_goal_access"}}}}, 403),
       O::failedWith("HTTP 403 no_goal_access"),
       "公司项目查不到：HTTP 403 no_goal_access（段里画「暂时查不到」，不当成没有）"},
      {FakeReply::raw(500, ""), O::failedWith("HTTP 500 无错误码"),
       "公司项目查不到：HTTP 500 无错误码（段里画「暂时查不到」，不当成没有）"},
      {FakeReply::raw(200, "<html>"), O::failedWith("响应不是 JSON"),
       "公司项目查不到：响应不是 JSON（段里画「暂时查不到」，不当成没有）"},
  };
  fake.on("GET", "/client/goals/my-todos", FakeReply::raw(500, ""));
  for (const Case& c : cases) {
    projects->resetForTenantSwitch();
    fake.on("GET", "/client/goals/my-projects", c.reply);
    LogCapture log(QStringLiteral("CompanyProjects"));
    projects->refresh(QStringLiteral("appear"));
    EXPECT_TRUE(projects->isLoading());
    ASSERT_TRUE(waitUntil([&] { return projects->state().has_value(); })) << c.log.toStdString();
    EXPECT_FALSE(projects->isLoading());
    EXPECT_EQ(*projects->state(), c.outcome) << c.log.toStdString();
    EXPECT_TRUE(log.messages().contains("拉公司项目 trigger=appear"));
    EXPECT_TRUE(log.messages().contains(c.log)) << log.messages().join('\n').toStdString();
  }
  EXPECT_EQ(projects->outcome(), O::failedWith("响应不是 JSON"));
}

TEST_F(ExpertServicesTest, AFailedRefreshKeepsTheListAndAResetDropsTheEarlierAnswer) {
  fake.on("GET", "/client/goals/my-todos",
          FakeReply::json(QJsonObject{
              {"code", 0}, {"data", QJsonObject{{"counts", QJsonObject{{"overdue", 3.9}}}}}}));
  fake.on("GET", "/client/goals/my-projects",
          FakeReply::json(QJsonObject{
              {"code", 0},
              {"data", QJsonObject{{"items",
                                    QJsonArray{QJsonObject{{"id", "p1"}, {"status", "lead"}}}}}}}));
  projects->refresh(QStringLiteral("appear"));
  ASSERT_TRUE(waitUntil([&] { return projects->state() && projects->overdueTodos(); }));
  EXPECT_EQ(projects->overdueTodos(), 3);
  EXPECT_EQ(projects->outcome().items.size(), 1);

  LogCapture log(QStringLiteral("CompanyProjects"));
  fake.on("GET", "/client/goals/my-projects", FakeReply::raw(502, ""));
  fake.on("GET", "/client/goals/my-todos", FakeReply::raw(500, ""));
  projects->refresh(QStringLiteral("refresh"));
  ASSERT_TRUE(waitUntil([&] { return !projects->isLoading() && !projects->overdueTodos(); }));
  EXPECT_EQ(projects->outcome().items.size(), 1) << "the list stays";
  EXPECT_TRUE(log.messages().contains("刷新公司项目失败，保留上一次的列表：HTTP 502 无错误码"));
  EXPECT_TRUE(log.messages().contains("待办计数拿不到（HTTP 500），不画逾期角标"));

  FakeReply late = FakeReply::json(QJsonObject{
      {"code", 0},
      {"data", QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "old"}, {"status", "ok"}}}}}}});
  late.delay = std::chrono::milliseconds(200);
  fake.on("GET", "/client/goals/my-projects", late);
  projects->refresh(QStringLiteral("refresh"));
  projects->resetForTenantSwitch();
  EXPECT_EQ(projects->state(), std::nullopt);
  EXPECT_FALSE(projects->isLoading());
  ASSERT_TRUE(waitUntil([&] { return log.messages().contains("丢弃切租户前发出的公司项目响应"); }));
  EXPECT_EQ(projects->state(), std::nullopt);
}

// A sign-out or tenant switch voids the owner stamp at once: an answer asked for before it is
// dropped even while the services' own reset has not run yet.
TEST_F(ExpertServicesTest, AnswersAskedForByAnEarlierOwnerAreDropped) {
  experts->setOwner(config.get());
  projects->setOwner(config.get());
  const auto delayed = [](QJsonObject body) {
    FakeReply reply = FakeReply::json(std::move(body));
    reply.delay = std::chrono::milliseconds(200);
    return reply;
  };
  fake.on("GET", "/api/native/experts",
          delayed({{"experts", QJsonArray{QJsonObject{{"expert_id", "old"}}}}}));
  fake.on("GET", "/client/goals/my-projects",
          delayed({{"code", 0},
                   {"data", QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "old"}}}}}}}));
  fake.on("GET", "/client/goals/my-todos",
          delayed({{"code", 0}, {"data", QJsonObject{{"counts", QJsonObject{{"overdue", 2}}}}}}));
  FinishedReplies answers(session, QStringLiteral("/api/native/experts"));
  FinishedReplies listed(session, QStringLiteral("/client/goals/my-projects"));
  FinishedReplies counted(session, QStringLiteral("/client/goals/my-todos"));
  LogCapture log(QStringLiteral("CompanyProjects"));
  experts->loadExperts(0);
  projects->refresh(QStringLiteral("appear"));
  config->advanceOwner();
  ASSERT_TRUE(answers.waitFor(1));
  ASSERT_TRUE(listed.waitFor(1));
  ASSERT_TRUE(counted.waitFor(1));
  EXPECT_TRUE(experts->experts().isEmpty());
  EXPECT_EQ(experts->loadedGeneration(), 0);
  EXPECT_EQ(projects->state(), std::nullopt);
  EXPECT_EQ(projects->overdueTodos(), std::nullopt);
  EXPECT_TRUE(log.messages().contains("丢弃切租户前发出的公司项目响应"));
}

TEST_F(ExpertServicesTest, OverdueCountsStatusStylesAndProjectPaths) {
  const auto overdue = [](const QJsonValue& value) {
    return CompanyProjectsService::parseOverdue(
        200, QJsonDocument(
                 QJsonObject{{"code", 0},
                             {"data", QJsonObject{{"counts", QJsonObject{{"overdue", value}}}}}})
                 .toJson());
  };
  EXPECT_EQ(overdue(0), 0);
  EXPECT_EQ(overdue(-1), std::nullopt);
  EXPECT_EQ(overdue(3.9), 3);
  EXPECT_EQ(overdue(true), std::nullopt);
  EXPECT_EQ(CompanyProjectsService::parseOverdue(500, "{}"), std::nullopt);

  EXPECT_EQ(CompanyProjectStatusStyle::label("behind", std::nullopt), "落后");
  EXPECT_EQ(CompanyProjectStatusStyle::label("ok", QString("goal")), "在轨");
  EXPECT_EQ(CompanyProjectStatusStyle::label("ok", QString("process")), "推进中");
  EXPECT_EQ(CompanyProjectStatusStyle::label("weird", std::nullopt), "weird");
  EXPECT_EQ(CompanyProjectStatusStyle::color("weird", true), 0x4B5370u);
  EXPECT_EQ(CompanyProjectStatusStyle::color("lead", false), 0x1F7A4Du);
  EXPECT_EQ(CompanyProjectsService::projectPath("a b/c"), "/projects/a%20b%2Fc");
}

}  // namespace
