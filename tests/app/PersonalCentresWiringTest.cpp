// The personal centres as the app makes them: the sidebar's expert and project rows in the
// list columns, the expert's sessions and the company projects from the fake service; saved as
// the documentation's screenshots in light and dark when VELTO_CENTRE_SHOTS names a folder.
#include "AppServicesTestBed.h"

#include "app/wiring/Features.h"
#include "core/ConfigManager.h"
#include "sidebar/ExpertRow.h"
#include "sidebar/ProjectRow.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"
#include "workspace/experts/ExpertSessionListView.h"
#include "workspace/experts/ExpertsCenterView.h"
#include "workspace/experts/MineColumn.h"
#include "workspace/experts/ProjectsCenterView.h"
#include "workspace/projects/ProjectSessionRow.h"

#include <QDir>
#include <QJsonArray>
#include <QToolButton>

#include <memory>

namespace {

void saveCentreWiringShot(QWidget& widget, const QString& name) {
  const QString folder = qEnvironmentVariable("VELTO_CENTRE_SHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

class PersonalCentresWiringTest : public AppServicesTestBed {
 protected:
  AppServices& wired() {
    AppServices& app = wiredServices();
    app.config().setUserUnionId(QStringLiteral("on_u"));
    app.config().setTenantCode(QStringLiteral("t-1"));
    fake.on("GET", "/api/native/experts",
            FakeReply::json(QJsonObject{
                {"experts", QJsonArray{QJsonObject{{"expert_id", "e1"},
                                                   {"name", "法务顾问"},
                                                   {"icon", "briefcase"},
                                                   {"sensitivity", "high"},
                                                   {"description", "合同审查与风险提示"}},
                                       QJsonObject{{"expert_id", "e2"},
                                                   {"name", "财务分析"},
                                                   {"icon", "chart"},
                                                   {"description", "预算、报表与现金流"}},
                                       QJsonObject{{"expert_id", "e3"},
                                                   {"name", "市场洞察"},
                                                   {"icon", "megaphone"}}}}}));
    fake.on("GET", "/api/native/experts/e1/sessions",
            FakeReply::json(QJsonObject{
                {"sessions", QJsonArray{QJsonObject{{"id", "s1"},
                                                    {"title", "供应商合同条款复核"},
                                                    {"updated_at", "2026-12-16T09:00:00Z"},
                                                    {"agent_id", "e1"}},
                                        QJsonObject{{"id", "s2"},
                                                    {"title", "保密协议模板"},
                                                    {"updated_at", "2026-12-10T09:00:00Z"},
                                                    {"agent_id", "e1"}}}}}));
    fake.on("GET", "/api/native/containers",
            FakeReply::json(QJsonObject{
                {"containers", QJsonArray{QJsonObject{{"id", "p1"},
                                                      {"type", "project"},
                                                      {"name", "年度预算"},
                                                      {"folder_path", QDir::homePath()}},
                                          QJsonObject{{"id", "p2"},
                                                      {"type", "project"},
                                                      {"name", "官网改版"},
                                                      {"folder_path", QDir::homePath()}}}}}));
    fake.on("GET", "/client/goals/my-todos",
            FakeReply::json(QJsonObject{
                {"code", 0}, {"data", QJsonObject{{"counts", QJsonObject{{"overdue", 7}}}}}}));
    fake.on("GET", "/client/goals/my-projects",
            FakeReply::json(QJsonObject{
                {"code", 0},
                {"data",
                 QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "g1"},
                                                              {"title", "华东渠道拓展"},
                                                              {"status", "lead"},
                                                              {"unread_mentions", 3}},
                                                  QJsonObject{{"id", "g2"},
                                                              {"title", "新品上市"},
                                                              {"status", "behind"},
                                                              {"unread_mentions", 120}},
                                                  QJsonObject{{"id", "g3"},
                                                              {"title", "客服体系升级"},
                                                              {"status", "ok"},
                                                              {"kind", "process"}},
                                                  QJsonObject{{"id", "g4"},
                                                              {"title", "年度审计"},
                                                              {"status", "ended_achieved"}}}}}}}));
    return app;
  }

  void shoot(AppServices& app, QWidget& centre, const QString& name) {
    for (const bool dark : {false, true}) {
      app.theme().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
      app.theme().updateTheme();
      QCoreApplication::processEvents();
      saveCentreWiringShot(centre, name + (dark ? "-dark" : "-light"));
    }
    app.theme().setThemeMode(ThemeMode::light);
    app.theme().updateTheme();
  }
};

TEST_F(PersonalCentresWiringTest, TheExpertsCentreShowsTheSidebarsRowsAndTheOpenedExpertsSessions) {
  AppServices& app = wired();
  app.state().setShowingExpertsCenter(true);
  app.state().setOpenedExpertId(QStringLiteral("e1"));
  std::unique_ptr<QWidget> centre(Wiring::makeExpertsCentre(app));
  auto* experts = qobject_cast<ExpertsCenterView*>(centre.get());
  ASSERT_TRUE(experts);
  centre->resize(1000, 620);
  centre->show();
  ASSERT_TRUE(waitUntil([&] { return experts->column()->rows().size() == 3; }));
  auto* first = qobject_cast<ExpertRow*>(experts->column()->rows().first());
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isActive());
  ASSERT_TRUE(waitUntil(
      [&] { return experts->sessionList() && experts->sessionList()->rows().size() == 2; }));
  shoot(app, *centre, QStringLiteral("experts-centre"));
}

TEST_F(PersonalCentresWiringTest, TheProjectsCentreShowsCompanyAndLocalProjects) {
  AppServices& app = wired();
  app.state().setShowingProjectsCenter(true);
  std::unique_ptr<QWidget> centre(Wiring::makeProjectsCentre(app));
  auto* projects = qobject_cast<ProjectsCenterView*>(centre.get());
  ASSERT_TRUE(projects);
  centre->resize(1000, 620);
  centre->show();
  ASSERT_TRUE(waitUntil([&] { return projects->column()->countText() == "6"; }));
  ASSERT_TRUE(qobject_cast<ProjectRow*>(projects->column()->rows().last()));
  EXPECT_TRUE(app.state().companyProjects()->hasProjects());
  shoot(app, *centre, QStringLiteral("projects-centre"));
}

// The main window's controls sit over the projects centre's trailing corner: the opened local
// project's header pills end before their room, also on a page opened after the room was given.
TEST_F(PersonalCentresWiringTest, TheOpenedProjectsHeaderMakesRoomForTheWindowControls) {
  AppServices& app = wired();
  app.state().setShowingProjectsCenter(true);
  std::unique_ptr<QWidget> centre(Wiring::makeProjectsCentre(app));
  auto* projects = qobject_cast<ProjectsCenterView*>(centre.get());
  ASSERT_TRUE(projects);
  centre->resize(659, 560);
  centre->show();
  ASSERT_TRUE(waitUntil([&] { return projects->column()->countText() == "6"; }));
  ASSERT_TRUE(QMetaObject::invokeMethod(centre.get(), "setWindowControlsInset", Q_ARG(int, 0),
                                        Q_ARG(int, 110)));
  app.state().setOpenedProjectId(QStringLiteral("p1"));
  const auto memoryPillRight = [&]() -> int {
    QApplication::processEvents();
    if (!projects->detail()) return -1;
    for (auto* button : projects->detail()->findChildren<QToolButton*>())
      if (button->text() == "它记住的" && button->isVisible())
        return button->mapTo(centre.get(), QPoint(button->width(), 0)).x();
    return -1;
  };
  ASSERT_TRUE(waitUntil([&] { return memoryPillRight() > 0; }));
  EXPECT_LE(memoryPillRight(), centre->width() - 110);
  QMetaObject::invokeMethod(centre.get(), "setWindowControlsInset", Q_ARG(int, 0), Q_ARG(int, 0));
  EXPECT_GT(memoryPillRight(), centre->width() - 110);
}

}  // namespace
