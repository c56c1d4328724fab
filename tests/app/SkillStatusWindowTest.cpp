// The menu bar's "技能状态" window on the app's own services: one window, the engine card that
// follows the remote service's status, the client's skills, and the skill centre it opens as a
// sheet. The main window's skill store flag shows the real centre. With VELTO_SKILL_SHOTS set to
// a folder, the panel is saved there in light and dark.
#include "AppServicesTestBed.h"
#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/MenuBarManager.h"
#include "app/ViewPlaceholder.h"
#include "app/wiring/Wiring.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/ThemeManager.h"
#include "workspace/skills/SkillStatusView.h"
#include "workspace/skills/SkillStoreView.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QSplitter>

namespace {

QList<QWidget*> statusWindows() {
  QList<QWidget*> found;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName() == QStringLiteral("skill-status") && window->isVisible())
      found.append(window);
  return found;
}

using SkillStatusWindowTest = AppServicesTestBed;

TEST_F(SkillStatusWindowTest, OneWindowShowsTheEngineAndOpensTheSkillCentre) {
  AppServices& app = makeServices();
  ThemeManager& theme = app.makeThemeManager();
  Wiring::wireAll(app);

  app.menuBar().showSkillStatus();
  app.menuBar().showSkillStatus();
  ASSERT_EQ(statusWindows().size(), 1) << "a second request brings the same window forward";
  QWidget* window = statusWindows().first();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("技能状态"));
  auto* panel = window->findChild<SkillStatusView*>();
  ASSERT_TRUE(panel);
  EXPECT_EQ(window->findChildren<QWidget*>("clientSkill").size(), 6);

  const struct {
    ServiceStatus status;
    const char* badge;
    const char* line;
  } cases[] = {
      {ServiceStatus::unknown, "未运行", "未连接 · 请检查网络或登录状态"},
      {ServiceStatus::normal, "运行中", "已连接 · AI 任务执行引擎就绪"},
      {ServiceStatus::error, "未运行", "未连接 · 请检查网络或登录状态"},
  };
  for (const auto& c : cases) {
    app.state().setRemoteServiceStatus(c.status);
    EXPECT_EQ(panel->badgeText(), QString::fromUtf8(c.badge));
    EXPECT_EQ(window->findChild<QLabel*>("engineLine")->text(), QString::fromUtf8(c.line));
  }

  const QString folder = qEnvironmentVariable("VELTO_SKILL_SHOTS");
  for (const bool dark : {false, true}) {
    theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    theme.updateTheme();
    app.state().setRemoteServiceStatus(dark ? ServiceStatus::error : ServiceStatus::normal);
    // The new palette reaches the open window through posted events.
    QCoreApplication::processEvents();
    if (!folder.isEmpty()) {
      QDir().mkpath(folder);
      window->grab().save(folder + (dark ? "/skill-status-panel-dark.png"
                                         : "/skill-status-panel-light.png"));
    }
  }

  window->findChild<KitButton*>("openSkillStore")->click();
  QDialog* sheet = panel->skillStoreSheet();
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_GE(sheet->minimumWidth(), 720);
  EXPECT_GE(sheet->minimumHeight(), 480);
  auto* centre = sheet->findChild<SkillStoreView*>();
  ASSERT_TRUE(centre);
  EXPECT_EQ(centre->selectedTab(), SkillStoreView::builtin);
  ASSERT_TRUE(waitUntil([&] { return !centre->loadedSkills().isEmpty(); }))
      << "the centre reads what this machine knows when it shows";
  sheet->findChild<KitButton*>("closeSheet")->click();
  ASSERT_TRUE(waitUntil([&] { return !panel->skillStoreSheet(); }));
  window->close();
}

// The main window's content area shows the real centre while the flag is set.
TEST_F(SkillStatusWindowTest, TheMainWindowShowsTheSkillCentreWhileItsFlagIsSet) {
  AppServices& app = makeServices();
  app.makeThemeManager();
  // Wired as the app is, so the window's views reach the app's instances, not ones of their own.
  Wiring::wireAll(app);
  app.state().setIsAuthenticated(true);
  MainWindow window(app, app.updates(), false);
  window.resize(1280, 800);
  window.show();
  EXPECT_FALSE(window.view().splitView()->findChild<SkillStoreView*>());
  app.state().setShowingSkillStore(true);
  auto* centre = window.view().splitView()->findChild<SkillStoreView*>();
  ASSERT_TRUE(centre);
  EXPECT_FALSE(window.view().splitView()->findChild<ViewPlaceholder*>("SkillStoreView"));
  EXPECT_EQ(centre->selectedTab(), SkillStoreView::builtin);
  ASSERT_TRUE(waitUntil([&] { return centre->loadedSkills().size() >= 12; }));
  app.state().closeAllCenters();
  EXPECT_TRUE(waitUntil([&] { return !window.view().splitView()->findChild<SkillStoreView*>(); }));
}

}  // namespace
