// The office workspace in the app: files handed to the app open in the chat's side panel through
// the workspace, the side panel closes a document's tab through its editor, and the quit and
// sign-out wait for the editors.
#include "AppServicesTestBed.h"

#include "agent/server/NativeActionDispatcher.h"
#include "app/FeatureServices.h"
#include "app/OfficeWorkspaceParts.h"
#include "app/ShellPorts.h"
#include "app/SidePanelServices.h"
#include "app/wiring/Office.h"
#include "chat/composer/ComposerModel.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/EngineDriver.h"
#include "office/OfficeFiles.h"
#include "office/workspace/OfficeEditorPane.h"
#include "office/workspace/OfficeFilesMenu.h"
#include "office/workspace/OfficeWorkspace.h"
#include "state/AppState.h"
#include "support/RecordedRequest.h"
#include "support/TestEnvironment.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <atomic>
#include <thread>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using OfficeWorkspaceWiringTest = AppServicesTestBed;

TEST_F(OfficeWorkspaceWiringTest, AFileHandedToTheAppLivesInTheSessionsPanelUntilItsEditorCloses) {
  AppServices& app = signedInWithSession();
  auto* store = &app.features().sidePanel().store;
  ASSERT_TRUE(store);
  OfficeWorkspace& workspace = *app.features().office().workspace;
  const PanelOwner session = PanelOwner::session("s1");

  // Not signed in: nothing opens.
  const QString notes = writeHomeFile(QStringLiteral("周报.md"), "# 周报\n");
  app.state().setIsAuthenticated(false);
  std::optional<QString> refused;
  app.shellPorts().fileOpening->openFile(notes, [&](const QString& error) { refused = error; });
  ASSERT_TRUE(waitUntil([&] { return refused.has_value(); }));
  EXPECT_EQ(*refused, QStringLiteral("请登录后在聊天文件侧栏打开"));
  app.state().setIsAuthenticated(true);

  std::optional<QString> opened;
  app.shellPorts().fileOpening->openFile(notes, [&](const QString& error) { opened = error; });
  ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }));
  EXPECT_EQ(*opened, QString());
  const SidePanelState panel = store->states().value(session);
  ASSERT_TRUE(panel.tabWithKey(QStringLiteral("file:") + OfficeFiles::canonicalPath(notes)));
  const SidePanelTab tab =
      *panel.tabWithKey(QStringLiteral("file:") + OfficeFiles::canonicalPath(notes));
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
  EXPECT_FALSE(store->states().value(session).tabWithKey(QStringLiteral("file:") +
                                                         OfficeFiles::canonicalPath(notes)));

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

// The editor shown in the session's side panel goes with the session's turn; the agent's
// office_editor calls reach it through the dispatcher for that session only.
TEST_F(OfficeWorkspaceWiringTest, ATurnCarriesTheShownEditorAndOnlyItsSessionReachesTheBuffer) {
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  fake.on("POST", "/api/user/memory/get", FakeReply::envelope(QJsonObject()));
  fake.on("POST", "/api/native/chat/events",
          FakeReply::events({QJsonObject{{"type", "done"}, {"msg_id", "m1"}}}));
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-o"));
  AppServices& app = wiredServices();
  app.config().setDeviceId(QStringLiteral("device-o"));
  app.config().setUserUnionId(QStringLiteral("on_o"));
  app.state().setIsAuthenticated(true);
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QString("s1"));
  OfficeWorkspace& workspace = *app.features().office().workspace;

  const QString folder = QDir(temporaryHome()).filePath(QStringLiteral("work"));
  QDir().mkpath(folder);
  const QString notes = writeHomeFile(QStringLiteral("work/周报.md"), "# 周报\n");
  std::optional<QString> opened;
  app.shellPorts().fileOpening->openFile(notes, [&](const QString& error) { opened = error; });
  ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }));
  ASSERT_EQ(*opened, QString());
  ASSERT_EQ(workspace.openEditors().size(), 1);
  OfficeEditor* editor = workspace.openEditors().first();
  ASSERT_TRUE(waitUntil([&] { return editor->loaded() && editor->status().isEmpty(); }, 30s));

  ComposerModel& composer = app.features().composer();
  composer.setInputText(QStringLiteral("把标题改成月报"));
  composer.submitInput();
  const auto turns = [&] {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == QLatin1String("/api/native/chat/events")) found << request;
    return found;
  };
  ASSERT_TRUE(waitUntil([&] { return turns().size() == 1; }, 30s));
  const QString extra = turns()[0].json().value("extra_context").toString();
  const QString header = QStringLiteral("## 当前打开的 Office 编辑器（含未保存内容）\n");
  ASSERT_TRUE(extra.startsWith(header)) << extra.toStdString();
  const qsizetype end = extra.indexOf(u'\n', header.size());
  const QJsonObject block =
      QJsonDocument::fromJson(extra.mid(header.size(), end - header.size()).toUtf8()).object();
  EXPECT_EQ(block.value("target").toObject().value("instanceId").toString(), *editor->instance());
  EXPECT_EQ(block.value("path").toString(), editor->path());
  EXPECT_TRUE(
      extra.mid(end + 1).startsWith(QStringLiteral("通过 velto_native action=office_editor")));

  // As the chat engine runs a tool call: off the main thread, bound to the session's folder.
  const auto call = [&](const QString& session) {
    QByteArray reply;
    std::atomic<bool> done = false;
    std::thread worker([&] {
      reply = app.localActions()->dispatchAction("office_editor",
                                                 {{"action", "office_editor"},
                                                  {"path", notes},
                                                  {"command", "get_state"},
                                                  {"session_id", session},
                                                  {"payload", QJsonObject{}}},
                                                 NativeFolderBinding::folder(folder));
      done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 30s));
    worker.join();
    return QJsonDocument::fromJson(reply).object();
  };
  const QJsonObject state = call(QStringLiteral("s1"));
  EXPECT_EQ(state.value("target").toObject().value("documentKey").toString(),
            *editor->documentKey());
  EXPECT_EQ(state.value("toolContract").toObject().value("preferredField").toString(), "payload");
  // The folder holds the file, yet another session's call does not reach this session's buffer.
  EXPECT_EQ(call(QStringLiteral("s2")).value("error").toString(),
            QStringLiteral("文件未在此聊天打开或账号已变化"));
}

}  // namespace
