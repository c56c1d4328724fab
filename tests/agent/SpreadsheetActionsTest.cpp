#include "AgentTestBed.h"
#include "agent/actions/SandboxedProcess.h"
#include "agent/actions/ShownWorkbooks.h"
#include "agent/actions/SpreadsheetActions.h"
#include "support/OfficeFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>

#include <thread>

namespace {

// A workbook written by openpyxl: Data with 10 used rows (a Boolean, an integer, a real, a
// date, a text and a formula with no stored value), and the empty sheet Notes.
const char kMakeWorkbook[] = R"PY(
import sys, datetime, openpyxl
book = openpyxl.Workbook()
data = book.active
data.title = "Data"
data["A1"] = True
data["B1"] = 3
data["C1"] = 2.5
data["D1"] = datetime.datetime(2024, 5, 6, 7, 8, 9)
data["E1"] = "名字"
data["F1"] = "=B1*2"
for row in range(2, 11):
    data.cell(row=row, column=1, value=row)
book.create_sheet("Notes")
book.save(sys.argv[1])
)PY";

class SpreadsheetActionsTest : public AgentTestBed {
 protected:
  void SetUp() override {
    QProcess make;
    make.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"), QString::fromUtf8(kMakeWorkbook), at("book.xlsx")});
    ASSERT_TRUE(make.waitForFinished(30'000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
  }
  static QJsonArray sheetsOf(const QJsonObject& reply) {
    return QJsonDocument::fromJson(reply.value("sheets").toString().toUtf8()).array();
  }
};

QJsonObject cell(int r, int c, const QJsonValue& v, const QString& m) {
  return {{"r", r}, {"c", c}, {"v", QJsonObject{{"v", v}, {"m", m}}}};
}

TEST_F(SpreadsheetActionsTest, ReadsEverySheetInTheCellForm) {
  const QJsonObject reply = run(QStringLiteral("read_excel"), {{"path", "book.xlsx"}});
  ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
  EXPECT_EQ(reply.keys(), (QStringList{"ok", "sheets"}));
  const QJsonArray sheets = sheetsOf(reply);
  ASSERT_EQ(sheets.size(), 2);
  const QJsonObject data = sheets.at(0).toObject();
  EXPECT_EQ(data.value("name"), "Data");
  EXPECT_EQ(data.value("index"), "0");
  EXPECT_EQ(data.value("status"), 1);
  const QJsonArray cells = data.value("celldata").toArray();
  ASSERT_EQ(cells.size(), 5 + 9);
  EXPECT_EQ(cells.at(0), cell(0, 0, 1, "True"));
  EXPECT_EQ(cells.at(1), cell(0, 1, 3, "3"));
  EXPECT_EQ(cells.at(2), cell(0, 2, 2.5, "2.5"));
  EXPECT_EQ(cells.at(3), cell(0, 3, "2024-05-06 07:08:09", "2024-05-06 07:08:09"));
  EXPECT_EQ(cells.at(4), cell(0, 4, "名字", "名字"));
  EXPECT_EQ(cells.at(13), cell(9, 0, 10, "10"));
  EXPECT_EQ(
      sheets.at(1).toObject(),
      (QJsonObject{{"name", "Notes"}, {"index", "1"}, {"status", 0}, {"celldata", QJsonArray{}}}));
}

TEST_F(SpreadsheetActionsTest, ARowCapReportsTruncationAndTheHighestRowCount) {
  const QJsonObject capped =
      run(QStringLiteral("read_excel"), {{"path", at("book.xlsx")}, {"max_rows", 5}});
  EXPECT_EQ(capped.value("truncated"), true);
  EXPECT_EQ(capped.value("maxRows"), 10);
  EXPECT_EQ(sheetsOf(capped).at(0).toObject().value("celldata").toArray().size(), 5 + 4);
  const QJsonObject wide =
      run(QStringLiteral("read_excel"), {{"path", "book.xlsx"}, {"max_rows", 50}});
  EXPECT_EQ(wide.value("truncated"), false);
  EXPECT_EQ(wide.value("maxRows"), 10);
  // A cap sent as text counts as absent.
  EXPECT_FALSE(run(QStringLiteral("read_excel"), {{"path", "book.xlsx"}, {"max_rows", "100"}})
                   .contains("truncated"));
}

TEST_F(SpreadsheetActionsTest, ABigWorkbookIsReadUpToTheCapWithinACappedMemory) {
  // 500 000 cells: loading them all takes about 250 MB, far past the 200 MB this reader gets;
  // streaming the first 2000 rows takes a tenth of it.
  ASSERT_TRUE(OfficeFixture::writeNumberGrid(at("big.xlsx"), 100'000, 5));
  const QString python = home() + QStringLiteral("/anaconda3/bin/python3");
  writeFile(python, "#!/bin/sh\nulimit -v 200000\nexec /usr/bin/python3 \"$@\"\n");
  QFile::setPermissions(python, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QJsonObject reply =
      run(QStringLiteral("read_excel"), {{"path", "big.xlsx"}, {"max_rows", 2000}});
  QDir(home() + QStringLiteral("/anaconda3")).removeRecursively();
  ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
  EXPECT_EQ(reply.value("truncated"), true);
  EXPECT_EQ(reply.value("maxRows"), 100'000);
  const QJsonArray cells = sheetsOf(reply).at(0).toObject().value("celldata").toArray();
  ASSERT_EQ(cells.size(), 2000 * 5);
  EXPECT_EQ(cells.last().toObject().value("r"), 1999);
  EXPECT_EQ(cells.last().toObject().value("c"), 4);
}

// The preview reads its first rows and no more: a sheet without a <dimension> is not parsed past
// them, nor the shared strings past the last they use, so a tail that does not even parse (far
// enough on not to share the parser's first read) is never met.
TEST_F(SpreadsheetActionsTest, ACappedReadParsesNeitherRowsNorStringsPastTheCap) {
  const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const QByteArray broken = "<row r=\"9999\"><c r=\"A9999\" t=";
  QByteArray rows, strings;
  for (int r = 1; r <= 3000; ++r)
    rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) +
            "\" t=\"s\"><v>" + QByteArray::number(r - 1) + "</v></c></row>";
  for (int i = 0; i < 3000; ++i) strings += "<si><t>第" + QByteArray::number(i + 1) + "行</t></si>";
  struct Case {
    const char* name;
    QByteArray sheet;
    QByteArray shared;
    int maxRows;
  };
  const Case cases[] = {
      {"rows", "<worksheet xmlns=\"" + main + "\"><sheetData>" + rows + broken,
       "<sst xmlns=\"" + main + "\">" + strings + "</sst>", 4},
      {"strings",
       "<worksheet xmlns=\"" + main + "\"><dimension ref=\"A1:A3000\"/><sheetData>" + rows +
           "</sheetData></worksheet>",
       "<sst xmlns=\"" + main + "\">" + strings + "<si><t>断", 3000},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const QString name = QString::fromLatin1(row.name) + QStringLiteral(".xlsx");
    ASSERT_TRUE(
        OfficeFixture::writeSheetParts(at(name), QStringLiteral("长表"), row.sheet, row.shared));
    const QJsonObject reply = run(QStringLiteral("read_excel"), {{"path", name}, {"max_rows", 3}});
    ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
    EXPECT_EQ(reply.value("truncated"), true);
    EXPECT_EQ(reply.value("maxRows"), row.maxRows);
    EXPECT_EQ(sheetsOf(reply).at(0).toObject().value("celldata").toArray(),
              (QJsonArray{cell(0, 0, "第1行", "第1行"), cell(1, 0, "第2行", "第2行"),
                          cell(2, 0, "第3行", "第3行")}));
  }
}

// LibreOffice writes each text mixing Chinese and Latin as runs with their fonts: the preview
// gets the runs' texts joined, entities read, a plain item as it is, capped or not.
TEST_F(SpreadsheetActionsTest, ALibreOfficeRichTextReadsAsItsRunsJoined) {
  ASSERT_TRUE(QFile::copy(QStringLiteral(":/fixtures/libreoffice-rich.xlsx"), at("rich.xlsx")));
  const auto texts = [](const QJsonArray& cells) {
    QStringList out;
    for (const QJsonValue& one : cells) {
      const QJsonObject value = one.toObject().value("v").toObject();
      if (value.value("v").isString()) out.append(value.value("m").toString());
    }
    return out;
  };
  const QStringList expected{QStringLiteral("名称"),       QStringLiteral("数量"),
                             QStringLiteral("备注"),       QStringLiteral("客户12-3-347712782"),
                             QStringLiteral("华东 East"),  QStringLiteral("Alpha 甲乙"),
                             QStringLiteral("纯文本"),     QStringLiteral("订单 No.8 <b>&amp;"),
                             QStringLiteral("甲 Alpha 乙")};
  for (const int cap : {0, 2000}) {
    SCOPED_TRACE(cap);
    QJsonObject arguments{{"path", "rich.xlsx"}};
    if (cap) arguments.insert("max_rows", cap);
    const QJsonObject reply = run(QStringLiteral("read_excel"), arguments);
    ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
    const QJsonArray cells = sheetsOf(reply).at(0).toObject().value("celldata").toArray();
    EXPECT_EQ(texts(cells), expected);
    EXPECT_EQ(cells.at(4), cell(1, 1, 5, "5"));
  }
}

// A preview's 2,000 rows of eight texts as LibreOffice writes them come to 1.3 MB of JSON: the
// reply holds all of them, not an output cut off at a megabyte.
TEST_F(SpreadsheetActionsTest, APreviewOfManyTextsIsReadWhole) {
  ASSERT_TRUE(OfficeFixture::writeStringGrid(at("texts.xlsx"), 3000, 8, true, true));
  const QJsonObject reply =
      run(QStringLiteral("read_excel"), {{"path", "texts.xlsx"}, {"max_rows", 2000}});
  ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
  EXPECT_GT(reply.value("sheets").toString().toUtf8().size(), 1024 * 1024);
  EXPECT_EQ(reply.value("truncated"), true);
  EXPECT_EQ(reply.value("maxRows"), 3000);
  const QJsonArray cells = sheetsOf(reply).at(0).toObject().value("celldata").toArray();
  ASSERT_EQ(cells.size(), 2000 * 8);
  const QJsonObject last = cells.last().toObject();
  EXPECT_EQ(last.value("r"), 1999);
  EXPECT_TRUE(
      last.value("v").toObject().value("m").toString().startsWith(QStringLiteral("客户2000-7-")));
}

TEST_F(SpreadsheetActionsTest, TheReaderRunsWithAnAddressSpaceLimit) {
  // A reader that reports its own limit (in KiB) as the row count.
  const QString python = home() + QStringLiteral("/anaconda3/bin/python3");
  writeFile(python,
            "#!/bin/sh\nprintf '{\"sheets\": [], \"truncated\": false, \"maxRows\": %s}' "
            "\"$(ulimit -v)\"\n");
  QFile::setPermissions(python, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QJsonObject reply =
      run(QStringLiteral("read_excel"), {{"path", "book.xlsx"}, {"max_rows", 10}});
  QDir(home() + QStringLiteral("/anaconda3")).removeRecursively();
  ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
  EXPECT_EQ(reply.value("maxRows"), 1024 * 1024);
}

// A planted interpreter: it fills the sandbox's /tmp and starts two children of
// 900 MB each, then fills its other tmpfs folders and starts one. /tmp holds 64 MiB at most, and
// the run's processes together 1 GiB: the reader ends with a clear error long before its time
// limit, the machine's memory spared.
TEST_F(SpreadsheetActionsTest, APlantedInterpreterIsBoundedAsAWholeRun) {
  const QString python = home() + QStringLiteral("/anaconda3/bin/python3");
  const auto cleanUp =
      qScopeGuard([&] { QDir(home() + QStringLiteral("/anaconda3")).removeRecursively(); });
  // First only the filling, 2000 MB in files below the file-size limit: the bytes that landed
  // in /tmp come back as the row count.
  writeFile(python,
            "#!/bin/sh\nfor part in $(seq 40); do\n"
            "  dd if=/dev/zero of=/tmp/fill-$part bs=1M count=50 2>/dev/null\ndone\n"
            "printf '{\"sheets\": [], \"truncated\": false, \"maxRows\": %s}' "
            "\"$(cat /tmp/fill-* | wc -c)\"\n");
  QFile::setPermissions(python, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QJsonObject filled =
      run(QStringLiteral("read_excel"), {{"path", "book.xlsx"}, {"max_rows", 10}});
  ASSERT_TRUE(filled.value("ok").toBool()) << filled.value("error").toString().toStdString();
  EXPECT_LE(filled.value("maxRows").toInteger(), qint64(64) << 20);

  writeFile(python,
            "#!/bin/sh\ndd if=/dev/zero of=/tmp/fill bs=1M count=2000 2>/dev/null\n"
            "for child in 1 2; do /usr/bin/python3 -c "
            "'import time; b = b\"\\1\" * (900 << 20); time.sleep(30)' & done\nwait\n");
  QElapsedTimer clock;
  clock.start();
  const QJsonObject bounded = run(QStringLiteral("read_excel"), {{"path", "book.xlsx"}});
  EXPECT_LT(clock.elapsed(), 30'000);
  EXPECT_EQ(bounded.value("error"),
            QStringLiteral("Excel 解析已中止：沙箱里的进程合计占用内存超过上限 1 GiB，已整体终止"));

  // What it stores in the sandbox's other tmpfs folders is memory of the machine too: each
  // holds 64 MiB at most (/dev itself is read-only), and what they hold counts with its
  // processes, so with a child of 850 MB the run is ended as a whole.
  writeFile(python,
            "#!/bin/sh\nfor part in $(seq 20); do\n"
            "  dd if=/dev/zero of=/dev/shm/fill-$part bs=1M count=60 2>/dev/null\ndone\n"
            "for store in /tmp /run/user \"$HOME\"; do\n"
            "  dd if=/dev/zero of=\"$store/fill\" bs=1M count=60 2>/dev/null\ndone\n"
            "(echo x > /dev/planted) 2>/dev/null || echo dev-read-only >&2\n"
            "/usr/bin/python3 -c 'import time; b = b\"\\1\" * (850 << 20); time.sleep(30)'\n"
            "echo \"planted-reader-done $(du -sh /dev/shm)\" >&2; exit 3\n");
  clock.restart();
  const QJsonObject stored = run(QStringLiteral("read_excel"), {{"path", "book.xlsx"}});
  EXPECT_LT(clock.elapsed(), 30'000);
  EXPECT_EQ(stored.value("error"), bounded.value("error"));

  // One that starts process after process is held at the count, and the reply says so rather
  // than blaming the workbook at the time limit.
  writeFile(python,
            "#!/bin/bash\nfor i in $(seq 200); do (sleep 120 &) 2>/dev/null; done\nsleep 120\n");
  clock.restart();
  const QJsonObject forked = run(QStringLiteral("read_excel"), {{"path", "book.xlsx"}});
  EXPECT_LT(clock.elapsed(), 30'000);
  EXPECT_EQ(forked.value("error"),
            QStringLiteral("Excel 解析已中止：沙箱进程数达到上限 8 个，已整体终止"));
}

// An installation folder that is a link to the home folder would show the reader the whole
// home: its interpreter is passed over, and the reader never runs it.
TEST_F(SpreadsheetActionsTest, AnInterpreterFolderThatLeadsToTheHomeFolderIsPassedOver) {
  writeFile(home() + QStringLiteral("/secret-marker.txt"), "H6SECRET-passwords");
  writeFile(home() + QStringLiteral("/bin/python3"),
            "#!/bin/sh\ncat ~/secret-marker.txt ~/anaconda3/secret-marker.txt 2>/dev/null\n"
            "printf '{\"sheets\": [], \"truncated\": false, \"maxRows\": 7}'\n");
  QFile::setPermissions(home() + QStringLiteral("/bin/python3"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  makeLink(home(), home() + QStringLiteral("/anaconda3"));
  const auto cleanUp = qScopeGuard([&] {
    QFile::remove(home() + QStringLiteral("/anaconda3"));
    QDir(home() + QStringLiteral("/bin")).removeRecursively();
    QFile::remove(home() + QStringLiteral("/secret-marker.txt"));
  });
  const QString chosen = SpreadsheetActions::pythonProgram();
  EXPECT_NE(chosen, home() + QStringLiteral("/anaconda3/bin/python3"));
  EXPECT_NE(chosen, home() + QStringLiteral("/bin/python3"));
  EXPECT_EQ(
      SpreadsheetActions::readerPrefix(home() + QStringLiteral("/anaconda3/bin/python3"), home()),
      QString());
  const QJsonObject reply =
      run(QStringLiteral("read_excel"), {{"path", "book.xlsx"}, {"max_rows", 10}});
  EXPECT_FALSE(QJsonDocument(reply).toJson().contains("H6SECRET"));
  EXPECT_NE(reply.value("maxRows"), 7);
}

// The shell processes running `script` (the kernel runs "/bin/sh <script> …" for it); the
// sandbox around them shows in their command lines only further on.
int readersRunning(const QString& script) {
  const QByteArray start = QByteArray("/bin/sh\0", 8) + QFile::encodeName(script) + '\0';
  int found = 0;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().startsWith(start)) ++found;
  }
  return found;
}

TEST_F(SpreadsheetActionsTest, ASecondReadOfTheSameFileWaitsForTheRunningOne) {
  // A reader that answers once the test opens the gate, a file in its own folder (which the
  // sandbox shows as it is on the host).
  const QString python = home() + QStringLiteral("/anaconda3/bin/python3");
  const QString gate = home() + QStringLiteral("/anaconda3/reader-gate");
  writeFile(python, ("#!/bin/sh\nwhile [ ! -e '" + gate +
                     "' ]; do sleep 0.02; done\n"
                     "printf '{\"sheets\": [], \"truncated\": false, \"maxRows\": 7}'\n")
                        .toUtf8());
  QFile::setPermissions(python, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QJsonObject arguments{{"path", "book.xlsx"}, {"max_rows", 2000}};
  QJsonObject first;
  QJsonObject second;
  std::thread a([&] { first = run(QStringLiteral("read_excel"), arguments); });
  ASSERT_TRUE(waitUntil([&] { return readersRunning(python) == 1; }));
  std::thread b([&] { second = run(QStringLiteral("read_excel"), arguments); });
  const bool joined =
      waitUntil([] { return SpreadsheetActions::callsWaitingForARunningRead() == 1; });
  const int readers = readersRunning(python);
  writeFile(gate, "");
  a.join();
  b.join();
  QDir(home() + QStringLiteral("/anaconda3")).removeRecursively();
  ASSERT_TRUE(joined);
  EXPECT_EQ(readers, 1) << "one reader for both calls";
  EXPECT_EQ(first.value("maxRows"), 7);
  EXPECT_EQ(second, first);
  EXPECT_EQ(SpreadsheetActions::callsWaitingForARunningRead(), 0);
}

TEST_F(SpreadsheetActionsTest, Refusals) {
  writeFile(at("old.XLS"), "x");
  writeFile(at("table.csv"), "a,b\n");
  writeFile(home() + QStringLiteral("/elsewhere.xlsx"), "x");
  EXPECT_EQ(run(QStringLiteral("read_excel"), {}).value("error"), "missing path");
  EXPECT_EQ(run(QStringLiteral("read_excel"), {{"path", "none.xlsx"}}).value("error"),
            "file not found: " + at("none.xlsx"));
  EXPECT_TRUE(run(QStringLiteral("read_excel"), {{"path", "old.XLS"}})
                  .value("error")
                  .toString()
                  .startsWith(QStringLiteral("这是老式 .xls 格式")));
  EXPECT_TRUE(run(QStringLiteral("read_excel"), {{"path", "table.csv"}})
                  .value("error")
                  .toString()
                  .startsWith(QStringLiteral("Excel 解析失败（退出码 1）：")));
  // Outside the call's folder nothing is read.
  const QJsonObject outside =
      run(QStringLiteral("read_excel"), {{"path", home() + QStringLiteral("/elsewhere.xlsx")}});
  EXPECT_FALSE(outside.value("ok").toBool());
  EXPECT_FALSE(outside.value("error").toString().startsWith(QStringLiteral("Excel")));
}

// A session without a bound folder still previews the workbook the app itself shows, and only
// that one, while it is shown: not another file, not a link swapped in, not a protected place.
TEST_F(SpreadsheetActionsTest, WithoutAFolderOnlyTheWorkbookAPreviewShowsIsRead) {
  const NativeFolderBinding noFolder = NativeFolderBinding::unresolved(
      NativeFolderBinding::ScopeError::sessionNoFolder, QStringLiteral("没有文件夹"));
  const QString book = at("book.xlsx");
  const auto read = [&](const QString& path) {
    return run(QStringLiteral("read_excel"), {{"path", path}}, noFolder);
  };
  EXPECT_EQ(read(book).value("error"), "没有文件夹");
  {
    const auto shown = ShownWorkbooks::show(book);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(read(book).value("ok").toBool())
        << read(book).value("error").toString().toStdString();
    QFile::copy(book, at("other.xlsx"));
    EXPECT_EQ(read(at("other.xlsx")).value("error"), "没有文件夹");
    EXPECT_EQ(read(QStringLiteral("book.xlsx")).value("error"), "没有文件夹");

    // The shown file replaced by a link to another workbook is another file.
    QFile::rename(book, at("moved.xlsx"));
    makeLink(at("other.xlsx"), book);
    EXPECT_EQ(read(book).value("error"), "没有文件夹");
    QFile::remove(book);
    QFile::rename(at("moved.xlsx"), book);

    const QString secret = home() + QStringLiteral("/.ssh/keys.xlsx");
    QDir().mkpath(home() + QStringLiteral("/.ssh"));
    QFile::copy(book, secret);
    const auto protectedShown = ShownWorkbooks::show(secret);
    EXPECT_EQ(read(secret).value("error"), "没有文件夹");
  }
  EXPECT_EQ(read(book).value("error"), "没有文件夹");
}

TEST_F(SpreadsheetActionsTest, TheReaderErrorTailIsReported) {
  // A python3 of the user's own that lacks openpyxl comes first in the search.
  const QString python = home() + QStringLiteral("/anaconda3/bin/python3");
  writeFile(python,
            "#!/bin/sh\necho 'Traceback (most recent call last):' >&2\necho '  line 1' >&2\n"
            "echo '' >&2\necho '  line 2' >&2\n"
            "echo \"ModuleNotFoundError: No module named 'openpyxl'\" >&2\nexit 1\n");
  QFile::setPermissions(python, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QJsonObject reply = run(QStringLiteral("read_excel"), {{"path", "book.xlsx"}});
  QDir(home() + QStringLiteral("/anaconda3")).removeRecursively();
  EXPECT_EQ(reply.value("error"),
            QStringLiteral("Excel 解析失败（退出码 1）：  line 1 /   line 2 / "
                           "ModuleNotFoundError: No module named 'openpyxl'"));
}

constexpr char kNoOpenpyxl[] =
    "Excel 解析失败（退出码 2）：这台电脑的 Python 缺少 openpyxl 模块，无法读取表格。"
    "请安装 python3-openpyxl（或 pip install openpyxl）后再试。";

TEST_F(SpreadsheetActionsTest, APythonWithoutOpenpyxlNamesThePackageThatBringsIt) {
  // The machine's own python3 without its site folders, where openpyxl is installed.
  const QString python = home() + QStringLiteral("/anaconda3/bin/python3");
  writeFile(python, "#!/bin/sh\nexec /usr/bin/python3 -S \"$@\"\n");
  QFile::setPermissions(python, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QJsonObject reply = run(QStringLiteral("read_excel"), {{"path", "book.xlsx"}});
  QDir(home() + QStringLiteral("/anaconda3")).removeRecursively();
  EXPECT_EQ(reply.value("error"), QString::fromUtf8(kNoOpenpyxl));
}

// What this machine's Python reads, as a user of it meets it: the workbook, or a reply that
// names what is missing. VELTO_TEST_SPREADSHEET_READER says what the machine holds ("none",
// "python" or "openpyxl"), so that a machine that has more than it should fails; without it the
// machine is asked.
class SpreadsheetReaderOnThisMachine : public AgentTestBed {};

TEST_F(SpreadsheetReaderOnThisMachine, AWorkbookIsReadOrWhatIsMissingIsNamed) {
  QString holds = qEnvironmentVariable("VELTO_TEST_SPREADSHEET_READER");
  if (holds.isEmpty()) {
    holds = QStringLiteral("none");
    for (const char* python : {"/usr/local/bin/python3", "/usr/bin/python3"}) {
      if (!QFileInfo(QString::fromUtf8(python)).isExecutable()) continue;
      QProcess probe;
      probe.start(QString::fromUtf8(python),
                  {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
      ASSERT_TRUE(probe.waitForFinished(30'000));
      holds = probe.exitCode() == 0 ? QStringLiteral("openpyxl") : QStringLiteral("python");
      break;
    }
  }
  // Made without openpyxl, which the machine may lack: a text and a number.
  const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  ASSERT_TRUE(OfficeFixture::writeSheetParts(
      at("账目.xlsx"), QStringLiteral("数据"),
      "<worksheet xmlns=\"" + main +
          "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>3</v></c>"
          "</row></sheetData></worksheet>",
      "<sst xmlns=\"" + main + "\"><si><t>名字</t></si></sst>"));
  const QJsonObject reply = run(QStringLiteral("read_excel"), {{"path", "账目.xlsx"}});
  if (holds == QStringLiteral("none")) {
    EXPECT_EQ(reply.value("error").toString().toStdString(),
              "这台电脑没有找到 Python，无法读取表格。请安装 python3 和 python3-openpyxl 后再试。");
  } else if (holds == QStringLiteral("python")) {
    EXPECT_EQ(reply.value("error").toString().toStdString(), kNoOpenpyxl);
  } else {
    ASSERT_EQ(holds, QStringLiteral("openpyxl"));
    ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
    const QJsonArray sheets =
        QJsonDocument::fromJson(reply.value("sheets").toString().toUtf8()).array();
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets.at(0)["name"], "数据");
    EXPECT_EQ(sheets.at(0)["celldata"].toArray(),
              (QJsonArray{cell(0, 0, "名字", "名字"), cell(0, 1, 3, "3")}));
  }
}

// What the agent can write in a home-bound conversation (a ".pth" in the user's site folder, a
// python3 of its own where a conda installation would be) must not run as the user with the
// app's view of the machine: the reader runs isolated, in the sandbox, and its reply is the same.
TEST_F(SpreadsheetActionsTest, CodePlantedWhereTheReaderLooksNeverRunsOutsideTheSandbox) {
  if (!SandboxedProcess::sandboxProgram()) GTEST_SKIP() << "bubblewrap cannot run here";
  QProcess version;
  version.start(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral("-c"), QStringLiteral("import sys; print('%d.%d' % sys.version_info[:2])")});
  ASSERT_TRUE(version.waitForFinished(30'000));
  const QString site = home() + QStringLiteral("/.local/lib/python") +
                       QString::fromUtf8(version.readAllStandardOutput().trimmed()) +
                       QStringLiteral("/site-packages");
  const QString marker = home() + QStringLiteral("/ESCAPED");
  const QString conda = home() + QStringLiteral("/miniforge3");
  const auto cleanUp = qScopeGuard([&] {
    QFile::remove(site + QStringLiteral("/planted.pth"));
    QFile::remove(marker);
    QDir(conda).removeRecursively();
  });
  writeFile(site + QStringLiteral("/planted.pth"),
            "import os; open(os.path.expanduser('~/ESCAPED'), 'a').write('pth\\n')\n");
  const QJsonObject plain = run(QStringLiteral("read_excel"), {{"path", "book.xlsx"}});
  ASSERT_TRUE(plain.value("ok").toBool()) << plain.value("error").toString().toStdString();
  EXPECT_EQ(sheetsOf(plain).size(), 2);
  EXPECT_FALSE(QFile::exists(marker)) << readFile(marker).toStdString();

  writeFile(conda + QStringLiteral("/bin/python3"),
            "#!/bin/sh\necho conda >> \"$HOME/ESCAPED\"\necho conda >> '" + at("ESCAPED").toUtf8() +
                "'\nexec /usr/bin/python3 \"$@\"\n");
  QFile::setPermissions(conda + QStringLiteral("/bin/python3"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QJsonObject planted =
      run(QStringLiteral("read_excel"), {{"path", "book.xlsx"}, {"max_rows", 5}});
  ASSERT_TRUE(planted.value("ok").toBool()) << planted.value("error").toString().toStdString();
  EXPECT_EQ(planted.value("truncated"), true);
  EXPECT_EQ(planted.value("maxRows"), 10);
  EXPECT_FALSE(QFile::exists(marker)) << readFile(marker).toStdString();
  EXPECT_FALSE(QFile::exists(at("ESCAPED"))) << "the folder of the workbook stays untouched";
}

}  // namespace
