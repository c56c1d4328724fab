// The file preview's plugs into the app: the main window's docked split and zoomed overlay follow
// the side panel's active file tab, the panel's close button closes that tab, and file tabs show
// the preview panel.
#include "AppServicesTestBed.h"

#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/wiring/Office.h"
#include "features/preview/FilePreviewHosts.h"
#include "features/preview/FilePreviewLoader.h"
#include "features/preview/FilePreviewPanel.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "ui/KitSymbolButton.h"
#include "web/host/PanelOwner.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelTab.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>

namespace {

using PreviewWiringTest = AppServicesTestBed;

QString writeFixture(const QString& name, const QByteArray& bytes) {
  const QString path = QDir(temporaryHome()).filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

TEST_F(PreviewWiringTest, TheSplitAndTheOverlayFollowTheActiveFileTab) {
  AppServices& app = wiredServices();
  ASSERT_TRUE(app.sidePanelContainer());
  EXPECT_EQ(Wiring::makeFilePreviewView(app, "ChatPanelView"), nullptr);

  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  layout->addWidget(new QWidget(&row), 1);
  auto* split =
      qobject_cast<FilePreviewSplit*>(Wiring::makeFilePreviewView(app, "FilePreviewSplit"));
  ASSERT_TRUE(split);
  layout->addWidget(split);
  QWidget layer;
  Wiring::placeFilePreviewOverlay(app, &layer);
  auto* overlay = layer.findChild<FilePreviewOverlay*>();
  ASSERT_TRUE(overlay);
  row.resize(1200, 700);
  layer.resize(1200, 700);
  row.show();
  layer.show();
  EXPECT_FALSE(split->isVisible());

  const QString path = writeFixture("周报.md", "# 周报\n\n本周完成了文件预览。\n");
  app.state().setOpenedProjectId(QStringLiteral("p1"));
  SidePanelStore::shared().openFileTab(path, PanelOwner::project(QStringLiteral("p1")));
  ASSERT_TRUE(waitUntil([&] { return split->isVisible() && split->panel(); }));
  EXPECT_EQ(split->panel()->path(), path);
  ASSERT_TRUE(waitUntil([&] { return !split->panel()->loader().isLoading(); }));
  EXPECT_EQ(split->panel()->loader().raw(), QStringLiteral("# 周报\n\n本周完成了文件预览。\n"));

  app.state().setPreviewZoomed(true);
  ASSERT_TRUE(overlay->isVisible() && overlay->panel());
  EXPECT_TRUE(overlay->panel()->isZoomed());
  for (KitSymbolButton* tool : overlay->panel()->findChildren<KitSymbolButton*>())
    if (tool->toolTip() == QStringLiteral("关闭预览")) tool->click();
  EXPECT_FALSE(app.state().previewZoomed());
  EXPECT_FALSE(overlay->isVisible());
  ASSERT_TRUE(waitUntil([&] { return !split->isVisible(); }));
  EXPECT_EQ(SidePanelStore::shared().activeTabContext(), std::nullopt);
}

TEST_F(PreviewWiringTest, FileTabsAndTheMainWindowShowTheRealPreview) {
  AppServices& app = wiredServices();
  SidePanelTab tab;
  tab.kind = SidePanelKind::file;
  tab.url = writeFixture("notes.txt", "第一行\n");
  std::unique_ptr<QWidget> body(Wiring::makeFilePreviewTab(app, tab));
  auto* panel = qobject_cast<FilePreviewPanel*>(body.get());
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->path(), tab.url);
  // A spreadsheet tab has the sheet preview's own header, with the workbook's name.
  SidePanelTab sheet;
  sheet.kind = SidePanelKind::excel;
  sheet.url = writeFixture("销售.xlsx", "x");
  std::unique_ptr<QWidget> sheetBody(Wiring::makeSpreadsheetTab(app, sheet));
  ASSERT_TRUE(sheetBody);
  EXPECT_TRUE(sheetBody->findChild<QWidget*>(QStringLiteral("ExcelPreviewDivider")));

  app.state().setIsAuthenticated(true);
  MainWindow window(app, app.updates(), false);
  window.resize(1280, 800);
  window.show();
  EXPECT_TRUE(window.view().findChild<FilePreviewSplit*>("FilePreviewSplit"));
  QWidget* layer = window.view().findChild<QWidget*>("FilePreviewOverlay");
  ASSERT_TRUE(layer);
  EXPECT_TRUE(layer->findChild<FilePreviewOverlay*>());
  // The layer shows only with its preview: an empty one over the window would still make every
  // scroll under it repaint.
  EXPECT_FALSE(layer->isVisible());
  app.state().setOpenedProjectId(QStringLiteral("p1"));
  SidePanelStore::shared().openFileTab(tab.url, PanelOwner::project(QStringLiteral("p1")));
  app.state().setPreviewZoomed(true);
  ASSERT_TRUE(waitUntil([&] { return layer->isVisible(); }));
  app.state().setPreviewZoomed(false);
  EXPECT_TRUE(waitUntil([&] { return !layer->isVisible(); }));
}

}  // namespace
