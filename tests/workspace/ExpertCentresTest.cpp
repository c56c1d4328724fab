// The experts and projects centres against the fake service: the list columns with their rows,
// counts, badges, the unavailable row and placeholders (saved as screenshots in light and dark
// when VELTO_CENTRE_SHOTS names a folder); an expert's session list showing its cached frame,
// then the answer, dropping superseded loads; a failed expert session; and a project session
// that leaves the authorised folder to the switch.
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/FakeSessionNeighbours.h"
#include "chat/sessions/SessionsTestBed.h"
#include "platform/Clock.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "support/FinishedReplies.h"
#include "support/LogCapture.h"
#include "support/OutsideMarkup.h"
#include "ui/ThemeManager.h"
#include "workspace/experts/CompanyProjectRows.h"
#include "workspace/experts/CompanyProjectsService.h"
#include "workspace/experts/ExpertService.h"
#include "workspace/experts/ExpertSessionListView.h"
#include "workspace/experts/ExpertsCenterView.h"
#include "workspace/experts/MineColumn.h"
#include "workspace/experts/PersonalCentreEnvironment.h"
#include "workspace/experts/ProjectsCenterView.h"
#include "workspace/projects/ProjectSessionRow.h"

#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

void saveMineShot(QWidget& widget, const QString& name) {
  const QString folder = qEnvironmentVariable("VELTO_CENTRE_SHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void setMineTheme(bool dark) {
  ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
  ThemeManager::shared().updateTheme();
}

// The texts of the column's section headers and plain rows, in order.
QStringList columnTexts(const MineListColumn& column) {
  QStringList texts;
  for (QWidget* row : column.rows()) {
    if (auto* header = qobject_cast<MineSectionHeader*>(row))
      texts << header->titleText() +
                   (header->countText().isEmpty() ? "" : " " + header->countText());
    else if (auto* button = qobject_cast<QPushButton*>(row))
      texts << button->text();
    else if (auto* company = qobject_cast<CompanyProjectRow*>(row))
      texts << company->project().title + " " + company->statusLabel() + " " +
                   company->badgeText().value_or("-");
    else if (auto* todos = qobject_cast<MyTodosRow*>(row))
      texts << "我的待办 " + todos->badgeText().value_or("-");
    else if (qobject_cast<CompanyProjectsUnavailableRow*>(row))
      texts << "公司项目暂时查不到 " + row->toolTip();
  }
  return texts;
}

class ExpertCentresTest : public SessionsTestBed {
 protected:
  void SetUp() override {
    SessionsTestBed::SetUp();
    config->setTenantCode(QStringLiteral("t-1"));
    features = std::make_unique<FeatureConfigService>(*config, *settings, *client, usageSession);
    state = std::make_unique<AppState>(*config, keychain, *client, *features, *settings,
                                       usageSession, clock, steps.scheduler());
    containers = std::make_unique<ContainerService>(*client, usageSession, *folders, clock);
    experts = std::make_unique<ExpertService>(*client, usageSession);
    experts->setSessionStore(service.get(), folders.get());
    company = std::make_unique<CompanyProjectsService>(*client, usageSession);
    FakeSessionNeighbours::of(*service).closeProjectsAndExperts = [this] {
      state->closeProjectsAndExperts();
    };
    env = std::make_unique<PersonalCentreEnvironment>(PersonalCentreEnvironment{
        .state = *state,
        .theme = ThemeManager::shared(),
        .config = *config,
        .experts = *experts,
        .companyProjects = *company,
        .containers = *containers,
        .conversations = *service,
        .chat = *engine,
        .folders = *folders,
        .clock = Clock::system(),
        .expertRow =
            [](const Expert& expert, bool active, std::function<void()> open,
               std::function<void()>) {
              auto* row = new QPushButton(expert.name + (active ? " ●" : ""));
              QObject::connect(row, &QPushButton::clicked, row, open);
              return row;
            },
        .projectRow =
            [this](const ProjectContainer& project, bool active, std::function<void()> open,
                   std::function<void()> newSession) {
              auto* row = new QPushButton(project.name + (active ? " ●" : ""));
              QObject::connect(row, &QPushButton::clicked, row, open);
              newSessions[project.id] = newSession;
              return row;
            },
        .projectPage = {},
        .sitePage =
            [this](const QString& path) {
              sitePaths << path;
              return new QPushButton(QStringLiteral("site ") + path);
            },
        .newProjectSheet = {}});
    fake.on("GET", "/client/goals/my-todos", FakeReply::raw(500, ""));
    fake.on(
        "GET", "/api/native/experts",
        FakeReply::json(QJsonObject{
            {"experts",
             QJsonArray{QJsonObject{{"expert_id", "e1"},
                                    {"name", "法务"},
                                    {"icon", "briefcase"},
                                    {"sensitivity", "HIGH"},
                                    {"description", "合同审查与风险提示"}},
                        QJsonObject{{"expert_id", "e2"}, {"name", "财务"}, {"icon", "chart"}}}}}));
  }

  void loadLocalProjects(int n) {
    QJsonArray rows;
    for (int i = 1; i <= n; ++i)
      rows.append(QJsonObject{{"id", QStringLiteral("p-%1").arg(i)},
                              {"type", "project"},
                              {"name", QStringLiteral("本机项目 %1").arg(i)},
                              {"folder_path", supportFolder()}});
    fake.on("GET", "/api/native/containers", FakeReply::json(QJsonObject{{"containers", rows}}));
    containers->loadProjects();
    ASSERT_TRUE(waitUntil([&] { return containers->projects().size() == n; }));
  }

  void answerCompany(const FakeReply& reply) {
    fake.on("GET", "/client/goals/my-projects", reply);
    company->refresh(QStringLiteral("appear"));
    ASSERT_TRUE(waitUntil([&] { return company->state().has_value() && !company->isLoading(); }));
  }

  QNetworkAccessManager usageSession;
  std::unique_ptr<FeatureConfigService> features;
  std::unique_ptr<AppState> state;
  std::unique_ptr<ContainerService> containers;
  std::unique_ptr<ExpertService> experts;
  std::unique_ptr<CompanyProjectsService> company;
  std::unique_ptr<PersonalCentreEnvironment> env;
  QMap<QString, std::function<void()>> newSessions;
  QStringList sitePaths;
};

TEST_F(ExpertCentresTest, TheExpertsCentreListsOpensAndFallsBackToItsPlaceholder) {
  ExpertsCenterView centre(*env);
  centre.resize(900, 560);
  EXPECT_EQ(centre.column()->countText(), "") << "no experts, no count";
  ASSERT_TRUE(centre.placeholder());
  EXPECT_EQ(centre.placeholder()->titleText(), "选一位专家");
  centre.show();
  ASSERT_TRUE(waitUntil([&] { return experts->experts().size() == 2; }));
  EXPECT_EQ(centre.column()->countText(), "2");
  EXPECT_EQ(columnTexts(*centre.column()), (QStringList{"法务", "财务"}));
  EXPECT_EQ(centre.column()->width(), MineListColumn::columnWidth);
  for (const bool dark : {false, true}) {
    setMineTheme(dark);
    saveMineShot(centre, QStringLiteral("experts-centre-placeholder-") + (dark ? "dark" : "light"));
  }

  state->setShowingProjectsCenter(true);
  qobject_cast<QPushButton*>(centre.column()->rows().at(0))->click();
  EXPECT_FALSE(state->showingProjectsCenter());
  EXPECT_TRUE(state->showingExpertsCenter());
  EXPECT_EQ(centre.selectedExpertId(), "e1");
  EXPECT_EQ(columnTexts(*centre.column()), (QStringList{"法务 ●", "财务"}));
  ASSERT_TRUE(centre.sessionList());
  EXPECT_TRUE(centre.sessionList()->showsShield());

  // An opened expert that is not listed counts as none.
  state->setOpenedExpertId(QStringLiteral("gone"));
  EXPECT_EQ(centre.selectedExpertId(), std::nullopt);
  ASSERT_TRUE(centre.placeholder());
  EXPECT_EQ(columnTexts(*centre.column()), (QStringList{"法务", "财务"}));
  setMineTheme(false);
}

TEST_F(ExpertCentresTest, AnExpertsSessionsShowTheCachedFrameThenTheAnswerOfTheNewestLoad) {
  experts->loadExperts(0);
  ASSERT_TRUE(waitUntil([&] { return experts->experts().size() == 2; }));
  folders->saveSessionList(
      {record("c-old", "2024-01-01T00:00:00Z"), record("c-new", "2024-03-01T00:00:00Z"),
       record("c-mid", "2024-02-01T00:00:00Z")},
      SessionFolderRegistry::ListKind::expert, QStringLiteral("e1"));
  folders->waitForWrites();
  FakeReply first = page({row("s-first", "2024-04-01T00:00:00Z")});
  first.delay = std::chrono::milliseconds(300);
  fake.on("GET", "/api/native/experts/e1/sessions", first);
  state->setOpenedExpertId(QStringLiteral("e1"));
  ExpertsCenterView centre(*env);
  centre.resize(900, 560);
  centre.show();
  ExpertSessionListView* list = centre.sessionList();
  ASSERT_TRUE(list);
  const auto sessionIds = [&] {
    QStringList out;
    for (const Conversation& c : list->sessions()) out << c.id;
    return out;
  };
  EXPECT_EQ(sessionIds(), (QStringList{"c-new", "c-mid", "c-old"})) << "cached, newest first";
  EXPECT_FALSE(list->isLoading());

  // A reload after the first load started: only its answer counts.
  ASSERT_TRUE(
      waitUntil([&] { return requestsTo("GET", "/api/native/experts/e1/sessions").size() == 1; }));
  fake.on("GET", "/api/native/experts/e1/sessions",
          page({row("s-2", "2024-05-01T00:00:00Z"), row("s-1", "2024-06-01T00:00:00Z")}));
  LogCapture log(QStringLiteral("Tenant"));
  const FinishedReplies answers(usageSession, QStringLiteral("/e1/sessions"));
  list->reload();
  ASSERT_TRUE(waitUntil([&] { return sessionIds() == QStringList{"s-2", "s-1"}; }));
  ASSERT_TRUE(waitUntil([&] { return answers.count() == 2; }));
  EXPECT_EQ(sessionIds(), (QStringList{"s-2", "s-1"})) << "the first load's answer was dropped";
  EXPECT_EQ(log.messages(), QStringList{"专家会话列表重拉 expert=e1 tenant=t-1 条数=2"});
  EXPECT_EQ(list->rows().size(), 2);
  for (const bool dark : {false, true}) {
    setMineTheme(dark);
    saveMineShot(centre, QStringLiteral("experts-centre-sessions-") + (dark ? "dark" : "light"));
  }
  setMineTheme(false);

  fake.on("GET", "/api/native/experts/e1/sessions", FakeReply::raw(500, ""));
  list->reload();
  ASSERT_TRUE(waitUntil([&] { return log.messages().size() == 2; }));
  EXPECT_EQ(log.messages().last(), "专家会话列表拉取失败，保留旧列表 expert=e1");
  EXPECT_EQ(sessionIds(), (QStringList{"s-2", "s-1"}));
}

TEST_F(ExpertCentresTest, AnExpertsNameAndDescriptionAreShownAsTextNeverAsMarkup) {
  fake.on("GET", "/api/native/experts",
          FakeReply::json(QJsonObject{
              {"experts", QJsonArray{QJsonObject{
                              {"expert_id", "e1"},
                              {"name", OutsideMarkup::sample(QStringLiteral("法务"))},
                              {"description", OutsideMarkup::sample(QStringLiteral("说明"))}}}}}));
  fake.on("GET", "/api/native/experts/e1/sessions", page({}));
  experts->loadExperts(0);
  ASSERT_TRUE(waitUntil([&] { return experts->experts().size() == 1; }));
  state->setOpenedExpertId(QStringLiteral("e1"));
  ExpertsCenterView centre(*env);
  centre.resize(900, 560);
  centre.show();
  ASSERT_TRUE(centre.sessionList());
  int shown = 0;
  EXPECT_EQ(OutsideMarkup::richLabels(*centre.sessionList(), &shown), QStringList());
  EXPECT_GE(shown, 2) << "the header's name and description";
}

TEST_F(ExpertCentresTest, AFailedExpertSessionWarnsLogsAndReloadsTheExperts) {
  experts->loadExperts(0);
  ASSERT_TRUE(waitUntil([&] { return experts->experts().size() == 2; }));
  ExpertsCenterView centre(*env);
  fake.on("POST", "/api/native/sessions", FakeReply::raw(500, "down"));
  LogCapture log(QStringLiteral("Expert"));
  const qsizetype loads = requestsTo("GET", "/api/native/experts").size();
  centre.startSessionWithExpert(experts->experts().first());
  ASSERT_TRUE(
      waitUntil([&] { return state->bubbleMessage() == "没能开启「法务」的会话，请稍后重试"; },
                std::chrono::seconds(10)));
  EXPECT_EQ(log.messages(), QStringList{"专家会话没建成 expert=e1"});
  EXPECT_EQ(requestsTo("POST", "/api/native/sessions").first().json().value("agent_id").toString(),
            "e1");
  ASSERT_TRUE(waitUntil([&] { return requestsTo("GET", "/api/native/experts").size() > loads; }));
}

TEST_F(ExpertCentresTest, TheProjectsColumnFollowsTheCompanyOutcome) {
  loadLocalProjects(3);
  ProjectsCenterView centre(*env);
  centre.resize(900, 560);
  EXPECT_EQ(columnTexts(*centre.column()), (QStringList{"本机项目 1", "本机项目 2", "本机项目 3"}))
      << "nothing loaded: no sections";
  EXPECT_EQ(qobject_cast<MineEmptyDetail*>(centre.detail())->titleText(), "选一个项目");

  fake.on("GET", "/client/goals/my-todos",
          FakeReply::json(QJsonObject{
              {"code", 0}, {"data", QJsonObject{{"counts", QJsonObject{{"overdue", 150}}}}}}));
  answerCompany(FakeReply::json(QJsonObject{
      {"code", 0},
      {"data", QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "g1"},
                                                            {"title", "华东渠道"},
                                                            {"status", "ended_missed"},
                                                            {"unread_mentions", 120}},
                                                QJsonObject{{"id", "g2"},
                                                            {"title", "新品上市"},
                                                            {"status", "nodata"},
                                                            {"unread_mentions", 99}}}}}}}));
  ASSERT_TRUE(waitUntil([&] { return company->overdueTodos() == 150; }));
  EXPECT_EQ(centre.column()->countText(), "5");
  EXPECT_EQ(
      columnTexts(*centre.column()),
      (QStringList{"公司项目 2", "我的待办 逾期 99+", "华东渠道 未达成 99+", "新品上市 缺数 99",
                   "本机项目 3", "本机项目 1", "本机项目 2", "本机项目 3"}));
  const auto* first = qobject_cast<CompanyProjectRow*>(centre.column()->rows().at(2));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->showsLock());
  EXPECT_EQ(first->badgeToolTip(), "120 条消息 @ 了你");
  EXPECT_EQ(qobject_cast<MyTodosRow*>(centre.column()->rows().at(1))->badgeToolTip(),
            "150 项待办已逾期");
  for (const bool dark : {false, true}) {
    setMineTheme(dark);
    saveMineShot(centre, QStringLiteral("projects-centre-company-") + (dark ? "dark" : "light"));
  }
  setMineTheme(false);

  // The to-dos and a company project open in the projects site; the company page wins.
  state->setOpenedProjectId(QStringLiteral("p-2"));
  state->openCompanyProject(QStringLiteral("g 1"));
  EXPECT_EQ(centre.selectedCompanyProject(), std::nullopt);
  state->openCompanyProject(QStringLiteral("g1"));
  state->setOpenedProjectId(QStringLiteral("p-2"));
  EXPECT_EQ(centre.webDetailPath(), "/projects/g1");
  state->openMyTodos();
  EXPECT_EQ(centre.webDetailPath(), "/my/todos");
  EXPECT_EQ(sitePaths.last(), "/my/todos");

  fake.on("GET", "/client/goals/my-todos", FakeReply::raw(500, ""));
  company->resetForTenantSwitch();
  ASSERT_TRUE(waitUntil([&] { return company->state().has_value(); })) << "a reset asks again";
  fake.on("GET", "/client/goals/my-projects", FakeReply::raw(502, ""));
  company->resetForTenantSwitch();
  ASSERT_TRUE(waitUntil([&] {
    return company->state() && company->state()->kind == CompanyProjectsOutcome::Kind::failed;
  }));
  EXPECT_EQ(columnTexts(*centre.column()),
            (QStringList{"公司项目", "公司项目暂时查不到 公司项目没拉到：HTTP 502 无错误码",
                         "本机项目 3", "本机项目 1", "本机项目 2", "本机项目 3"}));
  for (const bool dark : {false, true}) {
    setMineTheme(dark);
    saveMineShot(centre,
                 QStringLiteral("projects-centre-unavailable-") + (dark ? "dark" : "light"));
  }
  setMineTheme(false);
}

TEST_F(ExpertCentresTest, ANewSessionInAProjectLeavesTheFolderToTheSwitch) {
  loadLocalProjects(1);
  ProjectsCenterView centre(*env);
  QSignalSpy authorised(service.get(), &ConversationService::authorizedFolderChanged);
  QSignalSpy authorisedForProject(containers.get(), &ContainerService::authorizedFolderChanged);
  FakeReply made = FakeReply::json(
      QJsonObject{{"id", "s-new"}, {"container_id", "p-1"}, {"folder_path", supportFolder()}});
  made.delay = std::chrono::milliseconds(300);
  fake.on("POST", "/api/native/sessions", made);
  ASSERT_TRUE(newSessions.contains("p-1"));
  newSessions["p-1"]();
  ASSERT_TRUE(waitUntil([&] { return requestsTo("POST", "/api/native/sessions").size() == 1; }));
  EXPECT_TRUE(authorised.isEmpty()) << "the shown session keeps its folder until the switch";
  EXPECT_TRUE(authorisedForProject.isEmpty());
  EXPECT_EQ(
      requestsTo("POST", "/api/native/sessions").first().json().value("container_id").toString(),
      "p-1");
  ASSERT_TRUE(waitUntil([&] { return engine->currentSessionId() == "s-new"; }));
}

// A click that moves a centre's selection replaces its detail; the clicked widget lives on until
// its own mouse event has returned.
TEST_F(ExpertCentresTest, AClickThatMovesTheSelectionLeavesTheClickedDetailAliveUntilItReturns) {
  fake.on("GET", "/api/native/experts/e1/sessions", page({row("s-1", "2024-06-01T00:00:00Z")}));
  experts->loadExperts(0);
  ASSERT_TRUE(waitUntil([&] { return experts->experts().size() == 2; }));
  state->setOpenedExpertId(QStringLiteral("e1"));
  ExpertsCenterView experts(*env);
  experts.resize(900, 560);
  experts.show();
  ASSERT_TRUE(experts.sessionList());
  ASSERT_TRUE(waitUntil([&] { return experts.sessionList()->rows().size() == 1; }));
  // The expert's name and description from the service are shown as text, never as markup.
  for (QLabel* text : experts.sessionList()->findChildren<QLabel*>())
    if (text->text() == "法务" || text->text() == "合同审查与风险提示")
      EXPECT_EQ(text->textFormat(), Qt::PlainText) << text->text().toStdString();
  const auto expectAliveThroughItsClick = [](QWidget* clicked) {
    bool gone = false;
    QObject::connect(clicked, &QObject::destroyed, [&gone] { gone = true; });
    QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(gone) << "deleted inside its own mouse event";
    EXPECT_TRUE(waitUntil([&] {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return gone;
    })) << "the replaced detail goes afterwards";
  };
  expectAliveThroughItsClick(experts.sessionList()->rows().constFirst());

  answerCompany(FakeReply::json(QJsonObject{
      {"code", 0},
      {"data",
       QJsonObject{{"items", QJsonArray{QJsonObject{
                                 {"id", "g1"}, {"title", "华东渠道"}, {"status", "nodata"}}}}}}}));
  state->openMyTodos();
  ProjectsCenterView projects(*env);
  projects.resize(900, 560);
  projects.show();
  auto* sitePage = qobject_cast<QPushButton*>(projects.detail());
  ASSERT_TRUE(sitePage);
  QObject::connect(sitePage, &QPushButton::clicked, [this] { state->closeProjectsAndExperts(); });
  expectAliveThroughItsClick(sitePage);
}

}  // namespace
