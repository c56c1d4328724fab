// Every place of the wired app that opens a folder for the user, on a desktop where nothing
// can: no xdg-open on PATH and no file manager on the bus. Each shows the sheet that says so,
// with the folder's path, over the window the user is in.
#include "AppServicesTestBed.h"
#include "RecordedSettingsPage.h"

#include "app/FeatureServices.h"
#include "app/ProjectViewParts.h"
#include "app/SettingsArea.h"
#include "app/wiring/Shell.h"
#include "app/wiring/Workspace.h"
#include "chat/sessions/ContainerService.h"
#include "diagnostics/UpdateCheckService.h"
#include "office/workspace/OfficePanels.h"
#include "platform/Paths.h"
#include "settings/native/DiagnosticsPrefsTab.h"
#include "settings/web/SettingsBridgeSession.h"
#include "settings/web/SettingsWebAdapter.h"
#include "sidebar/ProjectRow.h"
#include "support/FakeXdgOpen.h"
#include "support/TestEnvironment.h"
#include "ui/FolderPathSheet.h"
#include "ui/KitButton.h"
#include "ui/KitMenu.h"
#include "web/WebDialogs.h"
#include "workspace/projects/ProjectFileRow.h"
#include "workspace/projects/ProjectFilesStore.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {


QAction* folderPlacesAction(const QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions())
    if (action->text() == text) return action;
  return nullptr;
}

template <typename Widget>
Widget* folderPlacesChild(QWidget* root, const std::function<bool(Widget*)>& matches) {
  for (Widget* child : root->findChildren<Widget*>())
    if (matches(child)) return child;
  return nullptr;
}

// The sheet that shows, wherever it was made.
FolderPathSheet* shownFolderSheet() {
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* sheet = qobject_cast<FolderPathSheet*>(widget); sheet && sheet->isVisible())
      return sheet;
  return nullptr;
}

class FolderOpeningPlacesTest : public AppServicesTestBed {};

TEST_F(FolderOpeningPlacesTest, WhereNothingOpensFoldersEachPlaceShowsThePath) {
  AppServices& app = wiredServices();
  app.state().setIsAuthenticated(true);
  const QString folder = temporaryHome() + QStringLiteral("/项目/季度报告");
  const QString file = folder + QStringLiteral("/摘要.md");
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile made(file);
  ASSERT_TRUE(made.open(QIODevice::WriteOnly));
  made.close();
  ProjectContainer project;
  project.id = QStringLiteral("p-folder");
  project.name = QStringLiteral("季度报告");
  project.folderPath = folder;
  app.containers().setProjects({project});

  const struct {
    const char* name;
    // Asks the place, in `window`, to open what it opens.
    std::function<void(QWidget& window)> open;
    QString shows;  // the folder whose path the sheet shows
  } places[] = {
      {"the sidebar's project row, 打开文件夹",
       [&](QWidget& window) {
         auto* row =
             new ProjectRow(project, false, app.containers(), app.state(), app.theme(), &window);
         window.layout()->addWidget(row);
         std::unique_ptr<QMenu> menu(row->makeContextMenu());
         folderPlacesAction(menu.get(), QStringLiteral("打开文件夹"))->trigger();
       },
       folder},
      {"the project page's folder button",
       [&](QWidget& window) {
         QWidget* page = Wiring::makeProjectPage(app, project.id);
         window.layout()->addWidget(page);
         page->show();
         KitButton* button = folderPlacesChild<KitButton>(page, [](KitButton* candidate) {
           return candidate->toolTip() == QStringLiteral("在访达中打开该文件夹");
         });
         ASSERT_NE(button, nullptr);
         button->click();
       },
       folder},
      {"a project file's 在访达中显示, where no file manager answers",
       [&](QWidget& window) {
         auto* row = new ProjectFileRow(app.features().projectViews().environment,
                                        {QStringLiteral("摘要.md"), file, 0, {}, std::nullopt},
                                        Qt::blue, {}, &window);
         window.layout()->addWidget(row);
         row->show();
         KitMenu* menu = row->openMenu();
         folderPlacesAction(menu, QStringLiteral("在访达中显示"))->trigger();
         menu->close();
       },
       folder},
      {"the settings page's update.openFolder",
       [&](QWidget&) {
         app.updates().setHandedOverPackage(file);
         SettingsWebAdapter& adapter = app.features().settings().adapter;
         auto page = std::make_shared<RecordedSettingsPage>();
         adapter.pageChannel().bind(page);
         adapter.handleMessage(QStringLiteral("settings.subscribe"),
                               {{"schemaVersion", 1}, {"requestId", "r-1"}, {"section", "about"}});
         ASSERT_TRUE(waitUntil([&] { return !page->sent.isEmpty(); }));
         QJsonObject action = adapter.session().identityJSON();
         action.insert("requestId", "r-2");
         action.insert("section", "about");
         action.insert("op", "update.openFolder");
         action.insert("args", QJsonObject());
         adapter.handleMessage(QStringLiteral("settings.action"), action);
         ASSERT_TRUE(waitUntil([&] {
           for (const auto& [type, payload] : page->sent)
             if (payload.value("requestId") == "r-2") return payload.value("ok") == true;
           return false;
         }));
       },
       folder},
      {"the diagnostics settings' 日志目录",
       [&](QWidget& window) {
         QWidget* preferences = Wiring::makePreferencesView(app);
         window.layout()->addWidget(preferences);
         preferences->show();
         auto* tab = preferences->findChild<DiagnosticsPrefsTab*>();
         ASSERT_NE(tab, nullptr);
         KitButton* button = folderPlacesChild<KitButton>(tab, [](KitButton* candidate) {
           return candidate->text() == QStringLiteral("日志目录");
         });
         ASSERT_NE(button, nullptr);
         button->click();
       },
       Paths::logDirectory()},
      {"a finished download's folder", [&](QWidget&) { DesktopWebDialogs().revealFile(file); },
       folder},
      {"an office file's 显示, where no file manager answers",
       [&](QWidget&) { DesktopOfficePanels().reveal(file); }, folder},
  };
  const FakeXdgOpen nothing(FakeXdgOpen::Kind::missing);
  for (const auto& place : places) {
    SCOPED_TRACE(place.name);
    // A modal window or a pop-up an earlier case left on screen would keep this one from being
    // active.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && (top->isModal() || top->windowType() == Qt::Popup)) top->hide();
    QWidget window;
    new QVBoxLayout(&window);
    window.resize(720, 560);
    window.show();
    // Asked again until it holds: the X server's own focus events may still be on their way.
    ASSERT_TRUE(waitUntil(
        [&] {
          QApplication::setActiveWindow(&window);
          return window.isActiveWindow();
        },
        std::chrono::seconds(30)));
    place.open(window);
    ASSERT_TRUE(waitUntil([] { return shownFolderSheet() != nullptr; }));
    FolderPathSheet* sheet = shownFolderSheet();
    EXPECT_EQ(sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr, &window);
    EXPECT_EQ(sheet->pathText()->toPlainText(), place.shows);
    sheet->close();
    ASSERT_TRUE(waitUntil([] { return shownFolderSheet() == nullptr; }));
  }
}

}  // namespace
