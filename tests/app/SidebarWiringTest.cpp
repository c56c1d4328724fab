#include "AppServicesTestBed.h"

#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/wiring/Wiring.h"
#include "diagnostics/UpdateCheckService.h"
#include "sidebar/SidebarServices.h"
#include "sidebar/SidebarView.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/ThemeManager.h"
#include "workspace/experts/ProjectsCenterView.h"

#include <QApplication>
#include <QPushButton>
#include <QSplitter>

namespace {

class SidebarWiringTest : public AppServicesTestBed {
 protected:
  static SidebarView* sidebarOf(const MainWindowView& view) {
    return view.splitView()->findChild<SidebarView*>(QStringLiteral("SidebarView"));
  }
};

TEST_F(SidebarWiringTest, TheMainWindowShowsTheSidebarInItsFormAndAnswersTheSearchCommand) {
  AppServices& app = wiredServices();
  // The window builds its sidebar once signed in.
  app.state().setIsAuthenticated(true);
  MainWindow window(app, app.updates(), false);
  window.resize(1280, 800);
  window.show();
  MainWindowView& view = window.view();
  SidebarView* sidebar = sidebarOf(view);
  ASSERT_TRUE(sidebar);
  EXPECT_FALSE(sidebar->isCompact());
  EXPECT_EQ(sidebar->width(), 240);

  Q_EMIT app.sidebar().focusConversationSearchRequested();
  EXPECT_TRUE(sidebar->showSearch()) << "the app menu's 搜索会话 opens the search field";

  app.state().setH5PreviewPanel(H5PreviewInfo{"https://h.example/h5", "预览", {}});
  ASSERT_TRUE(waitUntil([&] { return sidebarOf(view) && sidebarOf(view)->isCompact(); }));
  EXPECT_TRUE(sidebarOf(view)->hasPin());
  EXPECT_EQ(sidebarOf(view)->width(), 64);
}

TEST_F(SidebarWiringTest, TheProjectsCentreListsTheProjects) {
  AppServices& app = wiredServices();
  // The window builds its sidebar once signed in.
  app.state().setIsAuthenticated(true);
  MainWindow window(app, app.updates(), false);
  window.resize(1280, 800);
  window.show();
  app.state().setShowingProjectsCenter(true);
  ASSERT_TRUE(waitUntil(
      [&] { return window.view().splitView()->findChild<ProjectsCenterView*>() != nullptr; }));
}

TEST_F(SidebarWiringTest, TheUpdateBannerAsksBeforeInstalling) {
  AppServices& app = wiredServices();
  app.updates().setStagedVersion(QStringLiteral("9.9.0"));
  app.updates().setUpdateReady(true);
  const SidebarUpdateStatus status = app.sidebar().ports().updates->updateStatus();
  EXPECT_TRUE(status.updateReady);
  EXPECT_EQ(status.stagedVersion, QStringLiteral("9.9.0"));
  app.sidebar().ports().updates->installUpdate();
  KitConfirmSheet* sheet = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (!sheet) sheet = w->findChild<KitConfirmSheet*>(QStringLiteral("ConfirmationSheet"));
    return sheet != nullptr;
  }));
  EXPECT_EQ(sheet->accessibleName(), "安装新版 v9.9.0");
  EXPECT_TRUE(sheet->accessibleDescription().endsWith(
      "校验通过后安装包会在文件管理器中打开，由你安装；装好后重启 Velto。"));
  EXPECT_EQ(sheet->confirmButton()->text(), "校验并打开安装包");
  ASSERT_EQ(sheet->cancelButton()->text(), "稍后");
  sheet->cancelButton()->click();
  ASSERT_TRUE(waitUntil([&] { return app.state().showingPreferences(); }));
  EXPECT_EQ(app.state().preferencesJumpTab(), QStringLiteral("about"));
}

TEST_F(SidebarWiringTest, ImagesAreFetchedOnlyFromTheWeb) {
  AppServices& app = wiredServices();
  QString error;
  bool called = false;
  app.sidebar().ports().desktop->loadImage(QUrl::fromLocalFile(QStringLiteral("/etc/hostname")),
                                           [&](const QImage& image, const QString& why) {
                                             called = true;
                                             EXPECT_TRUE(image.isNull());
                                             error = why;
                                           });
  EXPECT_TRUE(called);
  EXPECT_EQ(error, "不支持的图片地址");
}

}  // namespace
