// The office editor in the app: a Markdown or HTML file tab of the side panel shows the file
// in its editor on the shipped page; other kinds keep their notice, and closing the tab ends
// the editor.
#include "AppServicesTestBed.h"

#include "app/ShellHooks.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/WebSocketChatService.h"
#include "office/OfficeFiles.h"
#include "office/OfficeTemplates.h"
#include "office/editor/OfficeEditor.h"
#include "office/workspace/OfficeEditorPane.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "web/sidepanel/SidePanelSplit.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QUrlQuery>

#include <unistd.h>

namespace {

using OfficeEditorWiringTest = AppServicesTestBed;

QString writeFile(const QString& name, const QByteArray& bytes) {
  const QString path = QDir(temporaryHome()).filePath(name);
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  return path;
}

TEST_F(OfficeEditorWiringTest, AMarkdownFileTabShowsItsEditorUntilTheTabCloses) {
  // The web engine refuses its sandbox as root; the editor needs the engine.
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  AppServices& app = makeServices();
  app.makeThemeManager();
  Wiring::wireAll(app);
  QWidget area;
  auto* row = new QHBoxLayout(&area);
  auto* split =
      qobject_cast<SidePanelSplit*>(Wiring::makeSidePanelSplit(app, "SidePanelSplit", 420));
  ASSERT_TRUE(split);
  row->addWidget(split);
  area.resize(900, 600);
  area.show();

  auto* store = app.state().findChild<SidePanelStore*>();
  ASSERT_TRUE(store);
  app.state().setIsAuthenticated(true);
  app.chatEngine().setCurrentSessionId(QString("s1"));
  const QString markdown = writeFile(QStringLiteral("周报.md"), "# 周报\n");
  const QString legacy = writeFile(QStringLiteral("合同.doc"), "");
  // A file handed to the app opens as a tab of the current session's side panel.
  std::optional<QString> opened;
  app.shellHooks().openFile(markdown, [&](const QString& error) { opened = error; });
  ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }));
  EXPECT_EQ(opened, QString());
  app.shellHooks().openFile(legacy, [&](const QString& error) { opened = error; });
  EXPECT_EQ(opened, QStringLiteral("文档编辑器还不可用"));
  ASSERT_TRUE(waitUntil([&] { return split->findChild<OfficeEditorPane*>() != nullptr; }));
  const QPointer<OfficeEditor> editor = split->findChild<OfficeEditorPane*>()->editor();
  EXPECT_EQ(editor->path(), OfficeFiles::canonicalPath(markdown));
  EXPECT_EQ(editor->pageURL().scheme(), QStringLiteral("velto-page"));
  EXPECT_EQ(QUrlQuery(editor->pageURL()).queryItemValue(QStringLiteral("format")),
            QStringLiteral("markdown"));
  EXPECT_EQ(Wiring::openOfficeEditors(app), QList<OfficeEditor*>{editor});

  // Another tab in front: the editor (and its page) stays; the tab shows it again.
  store->openFileTab(legacy, PanelOwner::session("s1"));
  ASSERT_TRUE(waitUntil([&] { return !split->findChild<OfficeEditorPane*>(); }));
  EXPECT_FALSE(editor.isNull());
  const QString mdTab = store->states().value(PanelOwner::session("s1")).tabWithKey(
                            "file:" + OfficeFiles::canonicalPath(markdown))->id;
  store->activate(PanelOwner::session("s1"), mdTab);
  ASSERT_TRUE(waitUntil([&] { return split->findChild<OfficeEditorPane*>() != nullptr; }));
  EXPECT_EQ(split->findChild<OfficeEditorPane*>()->editor(), editor.data());
  EXPECT_EQ(Wiring::openOfficeEditors(app).size(), 1);

  // Closing the tab ends the editor.
  store->mutate(PanelOwner::session("s1"), [&](SidePanelState& state, SidePanelClock& clock) {
    state.remove(mdTab, clock);
  });
  ASSERT_TRUE(waitUntil([&] { return editor.isNull(); }));
  EXPECT_TRUE(Wiring::openOfficeEditors(app).isEmpty());

  // Word and PowerPoint files open in the editor too, as a new document from the files menu does.
  for (const char* kind : {"docx", "pptx"}) {
    const QString path = writeFile(QStringLiteral("新建.") + kind,
                                   blankOfficeTemplates().value(QString::fromLatin1(kind)));
    opened.reset();
    app.shellHooks().openFile(path, [&](const QString& error) { opened = error; });
    ASSERT_TRUE(waitUntil([&] { return opened.has_value(); })) << kind;
    EXPECT_EQ(opened, QString()) << kind;
  }
}

}  // namespace
