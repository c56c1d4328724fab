// The side panel's chips of office files in the app: their menu moves the file's editor into the
// file workspace or a window of its own through the app's office workspace. With
// VELTO_SCREENSHOT_DIR set, the panel with an office chip's menu is drawn in light and dark.
#include "AppServicesTestBed.h"

#include "app/FeatureServices.h"
#include "app/OfficeWorkspaceParts.h"
#include "app/ShellPorts.h"
#include "app/wiring/Office.h"
#include "app/wiring/SidePanel.h"
#include "chat/engine/ChatEngine.h"
#include "office/OfficeFiles.h"
#include "office/workspace/OfficeWorkspace.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "ui/KitMenu.h"
#include "ui/ThemeManager.h"
#include "web/sidepanel/SidePanelSplit.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelTabBar.h"
#include "web/sidepanel/SidePanelTabChip.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QPainter>

#include <unistd.h>

namespace {

using SidePanelOfficeTabsWiringTest = AppServicesTestBed;

// Right-clicks the chip of the tab showing `path` and hands back the menu it opened.
KitMenu* openChipMenu(SidePanelTabBar& bar, const QString& path) {
  for (SidePanelTabChip* chip : bar.chips()) {
    if (OfficeFiles::canonicalPath(chip->tab().url) != OfficeFiles::canonicalPath(path)) continue;
    const QPoint at(chip->width() / 2, chip->height());
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, chip->mapToGlobal(at));
    QCoreApplication::sendEvent(chip, &event);
    const QList<KitMenu*> menus = bar.findChildren<KitMenu*>();
    for (KitMenu* menu : menus)
      if (menu->isVisible()) return menu;
  }
  return nullptr;
}

QStringList actionTexts(const QMenu& menu) {
  QStringList list;
  for (const QAction* action : menu.actions()) list << action->text();
  return list;
}

QAction* menuEntry(const QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions())
    if (action->text() == text) return action;
  return nullptr;
}

void shootWithMenu(QWidget& area, KitMenu& menu, const QString& name) {
  const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  QPixmap shot = area.grab();
  QPainter painter(&shot);
  painter.drawPixmap(menu.pos() - area.mapToGlobal(QPoint(0, 0)), menu.grab());
  painter.end();
  // The panel alone, the chat's half left out.
  shot = shot.copy(QRect(area.width() - 421, 0, 421, area.height()));
  EXPECT_TRUE(shot.save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

TEST_F(SidePanelOfficeTabsWiringTest, AnOfficeChipsMenuMovesItsEditorToTheWorkspaceOrAWindow) {
  AppServices& app = signedInWithSession();
  OfficeWorkspace& workspace = *app.features().office().workspace;

  QWidget area;
  auto* row = new QHBoxLayout(&area);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(new QWidget, 1);
  auto* split =
      qobject_cast<SidePanelSplit*>(Wiring::makeSidePanelSplit(app, "SidePanelSplit", 420));
  ASSERT_TRUE(split);
  row->addWidget(split);
  area.resize(900, 420);
  area.show();

  const QString report = writeHomeFile(QStringLiteral("周报.md"), "# 周报\n");
  const QString plan = writeHomeFile(QStringLiteral("计划.md"), "# 计划\n");
  for (const QString& path : {report, plan}) {
    std::optional<QString> opened;
    app.shellPorts().fileOpening->openFile(path, [&](const QString& error) { opened = error; });
    ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }));
    ASSERT_EQ(*opened, QString());
  }
  ASSERT_TRUE(waitUntil([&] {
    return split->container() && split->container()->tabBar() &&
           split->container()->tabBar()->chips().size() == 2;
  }));
  SidePanelTabBar& bar = *split->container()->tabBar();
  ASSERT_TRUE(waitUntil([&] { return bar.chips().constFirst()->isVisible(); }));

  KitMenu* menu = openChipMenu(bar, report);
  ASSERT_TRUE(menu);
  EXPECT_EQ(actionTexts(*menu), (QStringList{"关闭其他标签", "关闭右侧标签", "标签左移", "标签右移",
                                             "移到文件工作台", "移到独立窗口"}));
  for (const auto& [mode, name] :
       {std::pair(ThemeMode::light, "light"), std::pair(ThemeMode::dark, "dark")}) {
    app.theme().setThemeMode(mode);
    shootWithMenu(area, *menu,
                  QStringLiteral("side-panel-office-chip-menu-%1").arg(QLatin1String(name)));
  }
  menuEntry(*menu, QStringLiteral("移到文件工作台"))->trigger();
  menu->close();
  OfficeEditor* reportEditor = workspace.openEditorOf(OfficeFiles::canonicalPath(report));
  ASSERT_TRUE(reportEditor);
  ASSERT_TRUE(waitUntil([&] { return workspace.windowOf(reportEditor) != nullptr; }));
  EXPECT_TRUE(workspace.windowOf(reportEditor)->isFileWorkspace());

  menu = openChipMenu(bar, plan);
  ASSERT_TRUE(menu);
  ASSERT_TRUE(menuEntry(*menu, QStringLiteral("移到独立窗口")));
  menuEntry(*menu, QStringLiteral("移到独立窗口"))->trigger();
  menu->close();
  OfficeEditor* planEditor = workspace.openEditorOf(OfficeFiles::canonicalPath(plan));
  ASSERT_TRUE(planEditor);
  ASSERT_TRUE(waitUntil([&] { return workspace.windowOf(planEditor) != nullptr; }));
  EXPECT_FALSE(workspace.windowOf(planEditor)->isFileWorkspace());
  EXPECT_NE(workspace.windowOf(planEditor), workspace.windowOf(reportEditor));
}

}  // namespace
