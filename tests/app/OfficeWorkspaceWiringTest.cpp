// The office workspace in the app: files handed to the app open in the chat's side panel through
// the workspace, the side panel closes a document's tab through its editor, and the quit and
// sign-out wait for the editors.
#include "AppServicesTestBed.h"

#include "app/ShellHooks.h"
#include "app/wiring/Wiring.h"
#include "chat/engine/WebSocketChatService.h"
#include "office/OfficeFiles.h"
#include "office/workspace/OfficeEditorPane.h"
#include "office/workspace/OfficeFilesMenu.h"
#include "office/workspace/OfficeWorkspace.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

using OfficeWorkspaceWiringTest = AppServicesTestBed;

QString writeFile(const QString& name, const QByteArray& bytes) {
  const QString path = QDir(temporaryHome()).filePath(name);
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(bytes);
  return path;
}

TEST_F(OfficeWorkspaceWiringTest, AFileHandedToTheAppLivesInTheSessionsPanelUntilItsEditorCloses) {
  // The web engine refuses its sandbox as root; the editor needs the engine.
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  AppServices& app = makeServices();
  app.makeThemeManager();
  Wiring::wireAll(app);
  auto* store = app.state().findChild<SidePanelStore*>();
  ASSERT_TRUE(store);
  app.state().setIsAuthenticated(true);
  app.chatEngine().setCurrentSessionId(QString("s1"));
  OfficeWorkspace& workspace = Wiring::officeWorkspace(app);
  const PanelOwner session = PanelOwner::session("s1");

  // Not signed in: nothing opens.
  const QString notes = writeFile(QStringLiteral("周报.md"), "# 周报\n");
  app.state().setIsAuthenticated(false);
  std::optional<QString> refused;
  app.shellHooks().openFile(notes, [&](const QString& error) { refused = error; });
  ASSERT_TRUE(waitUntil([&] { return refused.has_value(); }));
  EXPECT_EQ(*refused, QStringLiteral("请登录后在聊天文件侧栏打开"));
  app.state().setIsAuthenticated(true);

  std::optional<QString> opened;
  app.shellHooks().openFile(notes, [&](const QString& error) { opened = error; });
  ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }));
  EXPECT_EQ(*opened, QString());
  const SidePanelState panel = store->states().value(session);
  ASSERT_TRUE(panel.tabWithKey(QStringLiteral("file:") + OfficeFiles::canonicalPath(notes)));
  const SidePanelTab tab = *panel.tabWithKey(QStringLiteral("file:") + OfficeFiles::canonicalPath(notes));
  // The tab's body is the workspace's pane of that same editor.
  std::unique_ptr<QWidget> body(Wiring::makeOfficeEditorView(app, tab, session));
  auto* pane = qobject_cast<OfficeEditorPane*>(body.get());
  ASSERT_TRUE(pane);
  body->resize(700, 500);
  body->show();
  const QPointer<OfficeEditor> editor = pane->editor();
  ASSERT_TRUE(waitUntil([&] { return pane->container()->holdsView(); }));
  EXPECT_EQ(workspace.openEditors(), QList<OfficeEditor*>{editor});
  EXPECT_TRUE(app.state().officeEditors()->hasOpenEditors());
  EXPECT_TRUE(app.chatEngine().officeDesk()->hasOpenEditor());

  // The tab closes through its editor; the editor and the tab go together.
  std::optional<bool> closed;
  store->closeTab(session, tab.id, [&](bool gone) { closed = gone; });
  ASSERT_TRUE(waitUntil([&] { return closed.has_value(); }));
  EXPECT_TRUE(*closed);
  EXPECT_TRUE(waitUntil([&] { return editor.isNull(); }));
  EXPECT_FALSE(store->states().value(session).tabWithKey(
      QStringLiteral("file:") + OfficeFiles::canonicalPath(notes)));

  // With no editor left the quit goes ahead at once.
  std::optional<bool> quit;
  app.state().officeEditors()->closeAll([&](bool all) { quit = all; });
  EXPECT_EQ(quit, true);

  // The chat's files menu reaches the same workspace.
  std::unique_ptr<QWidget> menu(Wiring::makeOfficeFilesMenu(app, nullptr));
  auto* files = qobject_cast<OfficeFilesMenu*>(menu.get());
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->entries().contains(QStringLiteral("周报.md")));
}

}  // namespace
