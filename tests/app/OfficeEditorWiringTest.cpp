// The office editor in the app: a Markdown or HTML file tab of the side panel shows the file
// in its editor on the shipped page; other kinds keep their notice, and closing the tab ends
// the editor. Old .doc and .xls files open through the service's conversion, which the pane
// can cancel.
#include "AppServicesTestBed.h"

#include "../office/OfficeTestFiles.h"

#include "app/FeatureServices.h"
#include "app/ShellPorts.h"
#include "app/SidePanelServices.h"
#include "app/wiring/Office.h"
#include "app/wiring/SidePanel.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/EngineDriver.h"
#include "office/OfficeFiles.h"
#include "office/OfficeTemplates.h"
#include "office/editor/OfficeEditor.h"
#include "office/workspace/OfficeEditorPane.h"
#include "state/AppState.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"
#include "ui/KitConfirmSheet.h"
#include "web/sidepanel/SidePanelSplit.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>

#include <unistd.h>
#include <csignal>

namespace {

class OfficeEditorWiringTest : public AppServicesTestBed {
 protected:
  // The app wired and signed in on session "s1", its side panel shown in `area`.
  SidePanelSplit* showSidePanel() {
    // The web engine refuses its sandbox as root; the editor needs the engine.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    AppServices& app = wiredServices();
    auto* row = new QHBoxLayout(&area);
    auto* split =
        qobject_cast<SidePanelSplit*>(Wiring::makeSidePanelSplit(app, "SidePanelSplit", 420));
    if (!split) return nullptr;
    row->addWidget(split);
    area.resize(900, 600);
    area.show();
    app.state().setIsAuthenticated(true);
    EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QString("s1"));
    return split;
  }

  QWidget area;
};

TEST_F(OfficeEditorWiringTest, AMarkdownFileTabShowsItsEditorUntilTheTabCloses) {
  SidePanelSplit* split = showSidePanel();
  ASSERT_TRUE(split);
  AppServices& app = *services;
  auto* store = &app.features().sidePanel().store;
  ASSERT_TRUE(store);
  const QString markdown = writeHomeFile(QStringLiteral("周报.md"), "# 周报\n");
  const QString legacy = writeHomeFile(QStringLiteral("合同.doc"), "");
  const QString notes = writeHomeFile(QStringLiteral("说明.txt"), "备注");
  // A file handed to the app opens as a tab of the current session's side panel.
  std::optional<QString> opened;
  app.shellPorts().fileOpening->openFile(markdown, [&](const QString& error) { opened = error; });
  ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }));
  EXPECT_EQ(opened, QString());
  // A .doc file passes the gate now; an empty one fails its check like any other file.
  opened.reset();
  app.shellPorts().fileOpening->openFile(legacy, [&](const QString& error) { opened = error; });
  ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }));
  EXPECT_EQ(opened, QStringLiteral("文件为空"));
  ASSERT_TRUE(waitUntil([&] { return split->findChild<OfficeEditorPane*>() != nullptr; }));
  const QPointer<OfficeEditor> editor = split->findChild<OfficeEditorPane*>()->editor();
  EXPECT_EQ(editor->path(), OfficeFiles::canonicalPath(markdown));
  EXPECT_EQ(editor->pageURL().scheme(), QStringLiteral("velto-page"));
  EXPECT_EQ(QUrlQuery(editor->pageURL()).queryItemValue(QStringLiteral("format")),
            QStringLiteral("markdown"));
  EXPECT_EQ(Wiring::openOfficeEditors(app), QList<OfficeEditor*>{editor});
  // Once the document is open the connecting text leaves the status line.
  auto* status = split->findChild<QLabel*>(QStringLiteral("office-editor-status"));
  ASSERT_TRUE(status);
  ASSERT_TRUE(::waitUntil([&] { return editor && editor->loaded(); }, std::chrono::seconds(30)));
  EXPECT_TRUE(waitUntil([&] { return status->isHidden(); }));

  // Another tab in front: the editor (and its page) stays; the tab shows it again.
  store->openFileTab(notes, PanelOwner::session("s1"));
  ASSERT_TRUE(waitUntil([&] { return !split->findChild<OfficeEditorPane*>(); }));
  EXPECT_FALSE(editor.isNull());
  const QString mdTab = store->states()
                            .value(PanelOwner::session("s1"))
                            .tabWithKey("file:" + OfficeFiles::canonicalPath(markdown))
                            ->id;
  store->activate(PanelOwner::session("s1"), mdTab);
  ASSERT_TRUE(waitUntil([&] { return split->findChild<OfficeEditorPane*>() != nullptr; }));
  EXPECT_EQ(split->findChild<OfficeEditorPane*>()->editor(), editor.data());
  EXPECT_EQ(Wiring::openOfficeEditors(app).size(), 1);

  // Closing the tab ends the editor.
  store->mutate(PanelOwner::session("s1"),
                [&](SidePanelState& state, SidePanelClock& clock) { state.remove(mdTab, clock); });
  ASSERT_TRUE(waitUntil([&] { return editor.isNull(); }));
  EXPECT_TRUE(Wiring::openOfficeEditors(app).isEmpty());

  // Word and PowerPoint files open in the editor too, as a new document from the files menu does.
  for (const char* kind : {"docx", "pptx"}) {
    const QString path = writeHomeFile(QStringLiteral("新建.") + kind,
                                       blankOfficeTemplates().value(QString::fromLatin1(kind)));
    opened.reset();
    app.shellPorts().fileOpening->openFile(path, [&](const QString& error) { opened = error; });
    ASSERT_TRUE(waitUntil([&] { return opened.has_value(); })) << kind;
    EXPECT_EQ(opened, QString()) << kind;
  }
}

TEST_F(OfficeEditorWiringTest, AnXlsFileConvertsThroughTheServiceAndThePaneCancelsIt) {
  // The service holds the conversion until the test is done with it.
  auto gate = std::make_shared<StreamGate>();
  const std::shared_ptr<void> release(nullptr, [gate](void*) { gate->open(); });
  fake.on("POST", QStringLiteral("/api/native/office/convert"), [gate](const RecordedRequest&) {
    gate->pass();
    return FakeReply::raw(503, "");
  });
  SidePanelSplit* split = showSidePanel();
  ASSERT_TRUE(split);
  AppServices& app = *services;

  // A compound file holding a "Workbook" stream: the smallest .xls the checks accept.
  const QByteArray xls = OfficeTestFiles::compound({.streams = {QStringLiteral("Workbook")}});
  const QString path = writeHomeFile(QStringLiteral("预算.xls"), xls);
  std::optional<QString> opened;
  app.shellPorts().fileOpening->openFile(path, [&](const QString& error) { opened = error; });
  ASSERT_TRUE(waitUntil([&] { return opened.has_value(); }));
  EXPECT_EQ(opened, QString());
  ASSERT_TRUE(waitUntil([&] { return split->findChild<OfficeEditorPane*>() != nullptr; }));
  auto* pane = split->findChild<OfficeEditorPane*>();
  const QPointer<OfficeEditor> editor = pane->editor();
  EXPECT_EQ(QUrlQuery(editor->pageURL()).queryItemValue(QStringLiteral("format")),
            QStringLiteral("xlsx"));

  // The upload carries the service client's headers; the pane offers to cancel meanwhile.
  RecordedRequest upload;
  // (Qualified: a test of the same unity batch has a waitUntil of its own.)
  ASSERT_TRUE(::waitUntil(
      [&] {
        for (const RecordedRequest& request : fake.requests())
          if (request.path == QStringLiteral("/api/native/office/convert")) upload = request;
        return !upload.path.isEmpty();
      },
      std::chrono::milliseconds(30000)));
  EXPECT_TRUE(editor->converting());
  EXPECT_EQ(upload.query.toString(), QStringLiteral("ext=xls"));
  EXPECT_EQ(upload.header("X-Client-Platform"), "mac");
  EXPECT_EQ(upload.body, xls);
  auto* cancel = pane->findChild<QToolButton*>(QStringLiteral("cancelConversion"));
  ASSERT_TRUE(cancel);
  ASSERT_TRUE(waitUntil([&] { return cancel->isVisible(); }));
  EXPECT_EQ(cancel->text(), QStringLiteral("取消转换"));

  // "取消转换" closes the tab and with it the editor; the file stays as it was.
  cancel->click();
  ASSERT_TRUE(waitUntil([&] { return editor.isNull(); }));
  EXPECT_TRUE(Wiring::openOfficeEditors(app).isEmpty());
  EXPECT_FALSE(app.features()
                   .sidePanel()
                   .store.states()
                   .value(PanelOwner::session("s1"))
                   .tabWithKey("file:" + OfficeFiles::canonicalPath(path)));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), xls);
}

// The quit of a termination signal asks nothing and waits for no page that cannot answer: one
// whose process stopped answering holds it only for the editor's bounded wait, one whose process
// is gone not at all. Each editor goes with its tab, as a closed editor's does.
TEST_F(OfficeEditorWiringTest, ASignalsQuitAsksNothingAndLetsGoOfPagesThatCannotAnswer) {
  SidePanelSplit* split = showSidePanel();
  ASSERT_TRUE(split);
  AppServices& app = *services;
  const SidePanelStore& store = app.features().sidePanel().store;
  const auto tabOf = [&](const QString& path) {
    return store.states()
        .value(PanelOwner::session("s1"))
        .tabWithKey("file:" + OfficeFiles::canonicalPath(path));
  };
  const auto openLoaded = [&](const QString& path) {
    QPointer<OfficeEditor> editor;
    app.shellPorts().fileOpening->openFile(path, [](const QString&) {});
    ::waitUntil(
        [&] {
          for (OfficeEditor* open : Wiring::openOfficeEditors(app))
            if (open->path() == OfficeFiles::canonicalPath(path)) editor = open;
          return editor && editor->loaded();
        },
        std::chrono::seconds(30));
    return editor;
  };
  // Any question the close would ask is counted and answered with its cancel.
  int asked = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::allWidgets()) {
      if (!widget->isVisible()) continue;
      if (auto* sheet = qobject_cast<KitConfirmSheet*>(widget)) {
        ++asked;
        sheet->cancel();
      } else if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        ++asked;
        box->reject();
      }
    }
  });
  watch.start(50);
  const auto closeForQuit = [&] {
    bool done = false;
    app.shellPorts().officeWorkspace->closeEditorsForQuit([&] { done = true; });
    return ::waitUntil([&] { return done; }, std::chrono::seconds(30));
  };

  const QString stopped = writeHomeFile(QStringLiteral("停住.md"), "# 周报\n\n第一行\n");
  QPointer<OfficeEditor> editor = openLoaded(stopped);
  ASSERT_TRUE(editor && editor->loaded());
  const auto renderer = pid_t(editor->webView()->page()->renderProcessPid());
  ASSERT_GT(renderer, 0);
  ::kill(renderer, SIGSTOP);
  const bool ended = closeForQuit();
  ::kill(renderer, SIGCONT);
  ASSERT_TRUE(ended) << "waited on a page that does not answer";
  EXPECT_TRUE(waitUntil([&] { return editor.isNull(); }));
  EXPECT_FALSE(tabOf(stopped));

  const QString gone = writeHomeFile(QStringLiteral("走了.md"), "# 周报\n\n第二行\n");
  editor = openLoaded(gone);
  ASSERT_TRUE(editor && editor->loaded());
  ::kill(pid_t(editor->webView()->page()->renderProcessPid()), SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return !editor->loaded(); }, std::chrono::seconds(10)));
  ASSERT_TRUE(closeForQuit());
  EXPECT_TRUE(waitUntil([&] { return editor.isNull(); }));
  EXPECT_FALSE(tabOf(gone));
  EXPECT_TRUE(Wiring::openOfficeEditors(app).isEmpty());
  EXPECT_EQ(asked, 0);
}

}  // namespace
