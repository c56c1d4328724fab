// Spreadsheets in the app: a workbook or CSV file handed to the app opens in its side panel in
// the editor's spreadsheet page, which takes the file.
#include "AppServicesTestBed.h"

#include "app/FeatureServices.h"
#include "app/ShellPorts.h"
#include "app/SidePanelServices.h"
#include "app/wiring/Office.h"
#include "chat/engine/ChatEngine.h"
#include "office/OfficeFiles.h"
#include "office/editor/OfficeEditor.h"
#include "office/workspace/OfficeEditorPane.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QDir>
#include <QFile>
#include <QUrlQuery>

#include <unistd.h>

namespace {

using OfficeSheetWiringTest = AppServicesTestBed;

TEST_F(OfficeSheetWiringTest, ACsvFileOpensInTheSpreadsheetPage) {
  AppServices& app = signedInWithSession();
  auto* store = &app.features().sidePanel().store;
  ASSERT_TRUE(store);

  const QString path = QDir(temporaryHome()).filePath(QStringLiteral("清单.csv"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("编号,名称\n007,苹果\n");
  file.close();
  std::optional<QString> opened;
  app.shellPorts().fileOpening->openFile(path, [&](const QString& error) { opened = error; });
  ASSERT_TRUE(::waitUntil([&] { return opened.has_value(); }));
  EXPECT_EQ(opened, QString());
  const PanelOwner session = PanelOwner::session("s1");
  const auto tab = store->states().value(session).tabWithKey(QStringLiteral("file:") +
                                                             OfficeFiles::canonicalPath(path));
  ASSERT_TRUE(tab);
  std::unique_ptr<QWidget> body(Wiring::makeOfficeEditorView(app, *tab, session));
  auto* pane = qobject_cast<OfficeEditorPane*>(body.get());
  ASSERT_TRUE(pane) << "a CSV tab shows the editor";
  body->resize(800, 500);
  body->show();
  const QPointer<OfficeEditor> editor = pane->editor();
  ASSERT_TRUE(editor);
  EXPECT_EQ(QUrlQuery(editor->pageURL()).queryItemValue(QStringLiteral("format")),
            QStringLiteral("csv"));
  ASSERT_TRUE(::waitUntil([&] { return editor->loaded() && editor->status().isEmpty(); },
                          std::chrono::seconds(30)))
      << editor->status().toStdString();
  EXPECT_TRUE(editor->commands().contains(QStringLiteral("export_xlsx_copy")));
  EXPECT_FALSE(editor->readOnly());
}

}  // namespace
