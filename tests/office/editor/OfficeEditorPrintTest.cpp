// Printing from the real page: its self-contained HTML in an isolated view, printed to a PDF
// file, and every way a request ends, as the page hears it.
#include "OfficeEditorRig.h"

#include "office/editor/OfficePrintJob.h"
#include "support/ClosedPort.h"

#include <QCoreApplication>
#include <QPdfDocument>
#include <QTcpServer>
#include <QUuid>
#include <QWebEngineView>

namespace {

// Prints to a PDF file in place of paper, cancels as the print dialog would, or keeps the job waiting.
class TestPrinter final : public OfficePrinter {
 public:
  enum class Mode { File, Cancel, Hold };
  Mode mode = Mode::File;
  QString file;
  int calls = 0;
  Done held;

  void print(QWebEngineView& view, Done done) override {
    ++calls;
    if (mode == Mode::Cancel) return done(false, QStringLiteral("已取消打印"));
    if (mode == Mode::Hold) {
      held = std::move(done);
      return;
    }
    // The page's own PDF, so that its text can be read back.
    QObject::connect(
        view.page(), &QWebEnginePage::pdfPrintingFinished, view.page(),
        [done](const QString&, bool ok) { done(ok, ok ? QString() : QStringLiteral("打印失败")); },
        Qt::SingleShotConnection);
    view.page()->printToPdf(file);
  }
};

class OfficeEditorPrintTest : public OfficeEditorRig {
 protected:
  std::unique_ptr<OfficeEditor> openPrinting(const QString& path) {
    auto editor = std::make_unique<OfficeEditor>(
        path, OfficeEditor::Parts{owner.config, owner.settings, io, dialogs, profile, nullptr,
                                  clock, {}, printer});
    editor->webView()->resize(900, 560);
    return editor;
  }
  static QString pageState(OfficeEditor& editor) {
    return eval(editor, QStringLiteral("document.getElementById('state').textContent")).toString();
  }
  static void requestPrint(OfficeEditor& editor, const QString& requestId, const QString& base,
                           const QString& html = QStringLiteral("<p>报价单</p>")) {
    postFromPage(editor, QJsonObject{
        {QStringLiteral("proto"), QString::fromLatin1(OfficeEditor::proto)},
        {QStringLiteral("type"), QStringLiteral("print_requested")},
        {QStringLiteral("instanceId"), *editor.instance()},
        {QStringLiteral("documentKey"), *editor.documentKey()},
        {QStringLiteral("payload"), QJsonObject{{QStringLiteral("requestId"), requestId},
                                                {QStringLiteral("html"), html},
                                                {QStringLiteral("baseUrl"), base}}}});
  }
  // A status line from the page, so that the next refusal shows as a change.
  static void say(OfficeEditor& editor, const QString& text) {
    postFromPage(editor, QJsonObject{
        {QStringLiteral("proto"), QString::fromLatin1(OfficeEditor::proto)},
        {QStringLiteral("type"), QStringLiteral("relay_error")},
        {QStringLiteral("instanceId"), *editor.instance()},
        {QStringLiteral("documentKey"), *editor.documentKey()},
        {QStringLiteral("payload"), QJsonObject{{QStringLiteral("message"), text}}}});
  }
  static QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

  std::shared_ptr<TestPrinter> printer = std::make_shared<TestPrinter>();
};

TEST_F(OfficeEditorPrintTest, PrintsTheDocumentTextToPaper) {
  const QString path = writeFile(QStringLiteral("报价.md"), "# 报价单\n\n办公椅 二十把，合计九千元。\n");
  printer->file = QDir(temporaryHome()).filePath(QStringLiteral("printed.pdf"));
  auto editor = openPrinting(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();

  ASSERT_EQ(outcome(ask(*editor, QStringLiteral("print"))), QStringLiteral("ok"));
  ASSERT_TRUE(waitUntil([&] { return pageState(*editor) == QStringLiteral("已送去打印"); }, 30s))
      << pageState(*editor).toStdString() << " / " << editor->status().toStdString();
  EXPECT_EQ(editor->printJobs(), 0);
  QPdfDocument pdf;
  ASSERT_EQ(pdf.load(printer->file), QPdfDocument::Error::None);
  ASSERT_GE(pdf.pageCount(), 1);
  const QString text = pdf.getAllText(0).text();
  EXPECT_TRUE(text.contains(QStringLiteral("报价单"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("合计九千元"))) << text.toStdString();
}

TEST_F(OfficeEditorPrintTest, PrintsASheetsCellsToPaper) {
  const QString path = writeFile(QStringLiteral("采购.csv"), "品名,数量\n办公椅,20\n白板笔,150\n");
  printer->file = QDir(temporaryHome()).filePath(QStringLiteral("sheet.pdf"));
  auto editor = openPrinting(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();

  ASSERT_EQ(outcome(ask(*editor, QStringLiteral("print"))), QStringLiteral("ok"));
  ASSERT_TRUE(waitUntil([&] { return pageState(*editor) == QStringLiteral("已送去打印"); }, 30s))
      << pageState(*editor).toStdString() << " / " << editor->status().toStdString();
  QPdfDocument pdf;
  ASSERT_EQ(pdf.load(printer->file), QPdfDocument::Error::None);
  const QString text = pdf.getAllText(0).text();
  for (const QString& cell : {QStringLiteral("品名"), QStringLiteral("办公椅"), QStringLiteral("150")})
    EXPECT_TRUE(text.contains(cell)) << text.toStdString();
}

TEST_F(OfficeEditorPrintTest, RefusesBadRequestsAndReportsEveryEnding) {
  const QString path = writeFile(QStringLiteral("报价.md"), "# 报价单\n");
  auto editor = openPrinting(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  const QString base = editor->base().toString();

  // Refused before any view is made.
  printer->mode = TestPrinter::Mode::Hold;
  const QString held = uuid();
  requestPrint(*editor, held, base);
  ASSERT_TRUE(waitUntil([&] { return printer->calls == 1; }, 20s));
  struct Refusal {
    const char* what;
    QString requestId, base;
  };
  const Refusal refusals[] = {
      {"the same request id again", held, base},
      {"no UUID", QStringLiteral("print-1"), base},
      {"another port", uuid(), QStringLiteral("velto-page://office-editor:8443/")},
      {"a file address", uuid(), QStringLiteral("file:///tmp/")},
      {"a remote address", uuid(), QStringLiteral("https://example.com/")},
  };
  for (const Refusal& refusal : refusals) {
    say(*editor, QStringLiteral("—"));
    ASSERT_TRUE(waitUntil([&] { return editor->status() == QStringLiteral("—"); }));
    requestPrint(*editor, refusal.requestId, refusal.base);
    EXPECT_TRUE(waitUntil(
        [&] { return editor->status() == QStringLiteral("打印请求或来源无效"); }))
        << refusal.what;
    EXPECT_EQ(editor->printJobs(), 1) << refusal.what;
  }
  EXPECT_EQ(printer->calls, 1);

  // The held one prints after all; the page hears it once.
  printer->held(true, QString());
  EXPECT_TRUE(waitUntil([&] { return pageState(*editor) == QStringLiteral("已送去打印"); }));
  EXPECT_EQ(editor->printJobs(), 0);

  // Cancelled in the dialog.
  printer->mode = TestPrinter::Mode::Cancel;
  requestPrint(*editor, uuid(), base);
  EXPECT_TRUE(waitUntil([&] { return pageState(*editor) == QStringLiteral("已取消打印"); }, 20s));

  // The load deadline passes first: the load's late end prints nothing.
  printer->mode = TestPrinter::Mode::File;
  const int before = printer->calls;
  requestPrint(*editor, uuid(), base);
  ASSERT_TRUE(waitUntil([&] { return editor->printJobs() == 1; }));
  clock->fire(30s);
  EXPECT_TRUE(waitUntil([&] { return pageState(*editor) == QStringLiteral("打印内容加载超时"); }));
  // Once the ended job is gone, no late end of its load can reach the printer.
  ASSERT_TRUE(waitUntil([&] { return editor->findChildren<OfficePrintJob*>().isEmpty(); }));
  EXPECT_EQ(printer->calls, before);

  // Torn down while a job waits: it ends cancelled, and nothing reaches the page any more.
  printer->mode = TestPrinter::Mode::Hold;
  requestPrint(*editor, uuid(), base);
  ASSERT_TRUE(waitUntil([&] { return printer->calls == before + 1; }, 20s));
  editor->teardown();
  EXPECT_EQ(editor->printJobs(), 0);
  printer->held(true, QString());
  // Anything the held job's end sent would go out on this turn, before the page is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(pageState(*editor), QStringLiteral("打印内容加载超时"));
}

TEST_F(OfficeEditorPrintTest, PrintViewReachesOnlyTheEditorOriginAndInlineData) {
  const QString path = writeFile(QStringLiteral("报价.md"), "# 报价单\n");
  const QString secret = writeFile(QStringLiteral("机密.html"), "<p>机密工资表</p>");
  printer->file = QDir(temporaryHome()).filePath(QStringLiteral("printed.pdf"));
  QTcpServer remote;
  ASSERT_TRUE(remote.listen(QHostAddress::LocalHost));
  int reached = 0;
  QObject::connect(&remote, &QTcpServer::newConnection, [&] { ++reached; });
  auto editor = openPrinting(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();

  const QString remoteURL = QStringLiteral("http://127.0.0.1:%1/").arg(remote.serverPort());
  const QString html =
      QStringLiteral("<p>报价单明细</p><img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\">"
                     "<iframe src=\"%1\"></iframe><img src=\"%2pixel.png\">"
                     "<link rel=stylesheet href=\"%2style.css\"><iframe src=\"%2page.html\"></iframe>")
          .arg(QUrl::fromLocalFile(secret).toString(), remoteURL);
  requestPrint(*editor, uuid(), editor->base().toString(), html);
  ASSERT_TRUE(waitUntil([&] { return pageState(*editor) == QStringLiteral("已送去打印"); }, 30s))
      << pageState(*editor).toStdString();
  QPdfDocument pdf;
  ASSERT_EQ(pdf.load(printer->file), QPdfDocument::Error::None);
  const QString text = pdf.getAllText(0).text();
  EXPECT_TRUE(text.contains(QStringLiteral("报价单明细"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("机密工资表"))) << text.toStdString();
  EXPECT_EQ(reached, 0);
}

// A print view that cannot load its document ends with the load's own error, not a fixed text,
// and nothing is printed.
TEST_F(OfficeEditorPrintTest, AFailedLoadEndsWithTheLoadsOwnError) {
  const ClosedPort port;
  ASSERT_NE(port.port(), 0);
  std::optional<std::pair<bool, QString>> outcome;
  OfficePrintJob job(printer, clock, [&](bool ok, const QString& message) {
    outcome = std::make_pair(ok, message);
  });
  job.start(QStringLiteral("<p>报价单</p>"),
            QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port.port())));
  ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 20s));
  EXPECT_FALSE(outcome->first);
  EXPECT_TRUE(outcome->second.contains(QStringLiteral("REFUSED"), Qt::CaseInsensitive))
      << outcome->second.toStdString();
  EXPECT_EQ(printer->calls, 0);
}

}  // namespace
