// The office capabilities centre as the app makes it: a presentation link opens it on the
// presentation tool, the main window's content column gets the centre in place of a notice,
// the travel, blueprint and expense tools are their pages.
#include "AppServicesTestBed.h"

#include "app/FeatureServices.h"
#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/ShellTargets.h"
#include "app/wiring/Office.h"
#include "features/expense/ExpensePane.h"
#include "features/travel/TravelChatView.h"
#include "office/blueprints/BlueprintPageView.h"
#include "office/centre/OfficeCenterView.h"
#include "office/presentation/PPTService.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QDir>
#include <QSplitter>
#include <QTest>

#include <memory>

namespace {

using OfficeCentreWiringTest = AppServicesTestBed;

// Saved as <name>-light.png and <name>-dark.png when VELTO_SCREENSHOT_DIR is set.
void shoot(AppServices& app, QWidget& widget, const QString& name) {
  const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  widget.resize(1000, 640);
  widget.show();
  for (bool dark : {false, true}) {
    app.theme().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    app.theme().updateTheme();
    QCoreApplication::processEvents();  // the theme's restyle and layouts, so the grab draws them
    EXPECT_TRUE(widget.grab().save(QDir(dir).filePath(
        name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")))));
  }
  app.theme().setThemeMode(ThemeMode::light);
  app.theme().updateTheme();
}

TEST_F(OfficeCentreWiringTest, LinksOpenThePresentationToolAndTheCentreHostsTheTools) {
  AppServices& app = makeServices();
  app.makeThemeManager();
  Wiring::wireOfficeCentre(app);
  PPTService& chat = app.features().presentationChat();
  chat.setSelectedCapabilityId(QStringLiteral("auto_expense"));
  ASSERT_TRUE(app.shellTargets().presentations.isBound());
  app.shellTargets().presentations->start(QStringLiteral("季度汇报"), std::nullopt);
  EXPECT_EQ(chat.selectedCapabilityId(), "ppt_generate");
  chat.setSelectedCapabilityId(QStringLiteral("auto_expense"));
  app.shellTargets().presentations->startOnServer(QStringLiteral("年度总结"), std::nullopt,
                                                  std::nullopt);
  EXPECT_EQ(chat.selectedCapabilityId(), "ppt_generate");

  EXPECT_EQ(Wiring::makeOfficeCentre(app, QStringLiteral("SceneHallView")), nullptr);
  chat.setSelectedCapabilityId(QStringLiteral("travel_plan"));
  std::unique_ptr<QWidget> made(Wiring::makeOfficeCentre(app, QStringLiteral("OfficeCenterView")));
  auto* centre = qobject_cast<OfficeCenterView*>(made.get());
  ASSERT_TRUE(centre);
  EXPECT_EQ(centre->objectName(), "OfficeCenterView");
  EXPECT_TRUE(qobject_cast<TravelChatView*>(centre->toolWidget()));
  shoot(app, *centre, QStringLiteral("office-centre-travel"));
  chat.setSelectedCapabilityId(QStringLiteral("auto_expense"));
  EXPECT_TRUE(qobject_cast<ExpensePane*>(centre->toolWidget()));
  chat.setSelectedCapabilityId(QStringLiteral("blueprint_generate"));
  EXPECT_TRUE(qobject_cast<BlueprintPageView*>(centre->toolWidget()));
}

TEST_F(OfficeCentreWiringTest, TheMainWindowShowsTheCentreWhileItIsOpen) {
  AppServices& app = makeServices();
  app.makeThemeManager();
  app.state().setIsAuthenticated(true);
  app.state().setShowingOfficeCenter(true);
  MainWindow window(app, app.updates(), false);
  window.resize(1280, 800);
  window.show();
  auto* centre = window.view().splitView()->findChild<OfficeCenterView*>();
  ASSERT_TRUE(centre);
  // The window's buttons sit over the centre's corner: its tools start below them.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return centre->toolWidget()->y() >= OfficeCenterView::windowControlsStrip; }, 2000));
  EXPECT_EQ(app.features().presentationChat().selectedCapabilityId(), "auto_expense");
}

}  // namespace
