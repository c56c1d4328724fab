#include "agent/actions/SpreadsheetActions.h"

#include "agent/actions/SandboxedProcess.h"
#include "agent/actions/ShownWorkbooks.h"

#include "agent/server/ActionCall.h"
#include "agent/server/ActionReply.h"
#include "agent/server/BeneathFile.h"
#include "agent/server/NativeActionLimits.h"
#include "agent/server/ScopedPath.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/LoggedText.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <condition_variable>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSheetReaderTimeLimitSeconds =
    static_cast<int>(NativeActionLimits::spreadsheetReadTimeLimit.count());

// Reads the stored values (not formulas) of every sheet; argv: path, row cap (0: all rows).
// Streamed (read_only): rows are parsed one at a time and reading stops one row past the cap,
// so a sheet of millions of cells costs what its first rows cost. The sheet's own dimension
// gives the row count but never cuts or pads the rows read, since writers often get it wrong.
// openpyxl would read every shared string before the first row and, for a sheet without a
// dimension, parse the whole sheet looking for one: instead the rows read note the strings
// they use, the dimension is looked for only before the sheet's data, and the shared strings
// are read afterwards only up to the last one used (openpyxl's own parsers all the same; an
// openpyxl whose inner parts differ reads the plain way).
//
// Without openpyxl the reader says which package brings it, instead of Python's traceback.
const char kSheetReaderProgram[] = R"PY(
import json, sys
try:
    import openpyxl
except ImportError:
    sys.stderr.write("这台电脑的 Python 缺少 openpyxl 模块，无法读取表格。请安装 python3-openpyxl（或 pip install openpyxl）后再试。\n")
    sys.exit(2)
path = sys.argv[1]
cap = int(sys.argv[2])

class Shared:
    __slots__ = ("index",)
    def __init__(self, index):
        self.index = index

class UsedStrings:
    def __init__(self):
        self.used = set()
    def __getitem__(self, index):
        self.used.add(index)
        return Shared(index)

def first_rows_book(path):
    try:
        from openpyxl.reader import excel
        from openpyxl.worksheet._read_only import ReadOnlyWorksheet
        from openpyxl.worksheet._reader import DATA_TAG, DIMENSION_TAG
        from openpyxl.worksheet.dimensions import SheetDimension
        from openpyxl.xml.functions import iterparse
        from openpyxl.xml.constants import SHARED_STRINGS, SHEET_MAIN_NS
        excel.ExcelReader.read_strings, ReadOnlyWorksheet._get_size, excel.ReadOnlyWorksheet
    except (ImportError, AttributeError):
        return None
    strings = UsedStrings()

    class FirstRowsSheet(ReadOnlyWorksheet):
        def _get_size(self):
            src = self._get_source()
            try:
                for _event, element in iterparse(src, events=("start",)):
                    if element.tag == DIMENSION_TAG:
                        self._min_column, self._min_row, self._max_column, self._max_row = SheetDimension.from_tree(element).boundaries
                        return
                    if element.tag == DATA_TAG:
                        return
            finally:
                src.close()

    class FirstRowsReader(excel.ExcelReader):
        def read_strings(self):
            self.shared_strings = strings

    excel.ReadOnlyWorksheet = FirstRowsSheet
    reader = FirstRowsReader(path, read_only=True, data_only=True)
    reader.read()

    # An item's text: its plain text, or its runs' texts joined (the reading guide left out), as
    # openpyxl's Text gives it, without building the runs' fonts: LibreOffice writes every mixed
    # Chinese and Latin text as runs, and those objects were most of a preview's time.
    def item_text(node, run, text):
        parts = []
        for child in node:
            if child.tag == text:
                parts.append(child.text or "")
            elif child.tag == run:
                parts.extend(t.text or "" for t in child if t.tag == text)
        return "".join(parts)

    def resolve():
        found = {}
        last = max(strings.used, default=-1)
        part = reader.package.find(SHARED_STRINGS)
        if last >= 0 and part is not None:
            tag, run, text = ("{%s}%s" % (SHEET_MAIN_NS, name) for name in ("si", "r", "t"))
            index = 0
            with reader.archive.open(part.PartName[1:]) as src:
                for _event, node in iterparse(src):
                    if node.tag != tag:
                        continue
                    if index in strings.used:
                        found[index] = item_text(node, run, text).replace("x005F_", "")
                    node.clear()
                    index += 1
                    if index > last:
                        break
        return found
    return reader.wb, resolve

try:
    lazy = first_rows_book(path)
    book, resolve = lazy if lazy else (openpyxl.load_workbook(path, data_only=True, read_only=True), None)
    read_sheets = []
    truncated = False
    max_rows = 0
    for index, sheet in enumerate(book.worksheets):
        declared = sheet.max_row or 0
        sheet.reset_dimensions()
        values = []
        read = 0
        for r, row in enumerate(sheet.iter_rows(values_only=True)):
            if cap > 0 and r >= cap:
                truncated = True
                read = max(read, cap + 1)
                break
            read = r + 1
            for c, value in enumerate(row):
                if value is not None:
                    values.append((r, c, value))
        max_rows = max(max_rows, declared, read)
        if cap > 0 and declared > cap:
            truncated = True
        read_sheets.append((sheet.title, index, values))
    strings = resolve() if resolve else {}
    book.close()
    sheets = []
    for title, index, values in read_sheets:
        cells = []
        for r, c, value in values:
            if isinstance(value, Shared):
                if value.index not in strings:
                    raise IndexError("shared string %d is not in the workbook" % value.index)
                value = strings[value.index]
            if value == "":
                continue
            if isinstance(value, bool):
                v = 1 if value else 0
            elif isinstance(value, (int, float)):
                v = value
            else:
                v = str(value)
            cells.append({"r": r, "c": c, "v": {"v": v, "m": str(value)}})
        sheets.append({"name": title, "index": str(index), "status": 1 if index == 0 else 0, "celldata": cells})
except MemoryError:
    sys.stderr.write("MemoryError: 表格太大，读取超出了内存上限\n")
    sys.exit(3)
if cap > 0:
    print(json.dumps({"sheets": sheets, "truncated": truncated, "maxRows": max_rows}, ensure_ascii=False))
else:
    print(json.dumps(sheets, ensure_ascii=False))
)PY";

// The reads running now, by file and row cap: a second call for the same waits for the first's
// reply instead of starting another reader (each one is a Python process with its memory).
struct SharedRead {
  QByteArray reply;
  bool done = false;
};
std::mutex& sharedReadsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::condition_variable& sharedReadsDone() {
  static std::condition_variable done;
  return done;
}
QHash<QString, std::shared_ptr<SharedRead>>& sharedReads() {
  static QHash<QString, std::shared_ptr<SharedRead>> reads;
  return reads;
}
int& sharedReadWaiters() {
  static int waiters = 0;
  return waiters;
}

QString sheetDecodeTrimmed(const QByteArray& bytes) {
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = decode(bytes);
  if (decode.hasError()) return {};
  return text.trimmed();
}

void sheetLogDone(const QString& message) {
  AppLogger::shared().log(QStringLiteral("NativeAPI"), message);
}

void sheetLogRefusedPrefix(const QString& prefix, const QString& real) {
  AppLogger::shared().log(QStringLiteral("NativeAPI"),
                          QStringLiteral("⚠️ read_excel 不使用 ") + prefix +
                              QStringLiteral(" 里的 Python：它指向 ") + real +
                              QStringLiteral("，就是主目录或包含主目录"),
                          AppLogger::Level::warn);
}

}  // namespace

QString SpreadsheetActions::pythonProgram() {
  const QString home = ScopedPath::canonicalHome();
  QStringList candidates;
  for (const QString& prefix : ScopedPath::interpreterPrefixes()) {
    // Where the installation really lies: a link to the home folder, or to a folder holding it,
    // would show the reader the whole home.
    const std::optional<QString> real = ScopedPath::canonicalPath(home + QLatin1Char('/') + prefix);
    if (!real || !QFileInfo(*real).isDir()) continue;
    if (*real == home || home.startsWith(*real + QLatin1Char('/')) || *real == QLatin1String("/")) {
      sheetLogRefusedPrefix(home + QLatin1Char('/') + prefix, *real);
      continue;
    }
    candidates << *real + QStringLiteral("/bin/python3");
  }
  candidates << QStringLiteral("/usr/local/bin/python3") << QStringLiteral("/usr/bin/python3");
  for (const QString& candidate : candidates) {
    const QFileInfo info(candidate);
    if (info.isFile() && info.isExecutable()) return candidate;
  }
  return {};
}

QByteArray SpreadsheetActions::readExcel(const ActionCall& call) {
  const std::optional<QString> raw = JsonRead::string(call.arguments, QStringLiteral("path"));
  if (!raw) return ActionReply::error(QStringLiteral("missing path"));
  // The workbook is read only inside the call's folder, like every other file action, or when
  // it is the very file one of the app's sheet previews shows.
  const ScopedPath::Bound bound = call.resolve(*raw);
  const std::optional<QString> shown =
      bound.ok() ? std::nullopt : ShownWorkbooks::shownPath(*raw, call.home);
  if (!bound.ok() && !shown) return ActionReply::error(bound.refusal);
  const QString path = shown.value_or(bound.path);
  const QFileInfo file(path);
  if (!file.exists()) return ActionReply::error(QStringLiteral("file not found: ") + path);
  if (file.suffix().toLower() == QLatin1String("xls"))
    return ActionReply::error(
        QStringLiteral("这是老式 .xls 格式，表格解析器只支持 .xlsx/.xlsm。请先另存为 .xlsx "
                       "再读，或改用其它方式打开。"));
  const QString python = pythonProgram();
  // The package's own dependencies bring no Python: say which packages do.
  if (python.isEmpty())
    return ActionReply::error(
        QStringLiteral("这台电脑没有找到 Python，无法读取表格。请安装 python3 和 python3-openpyxl "
                       "后再试。"));
  const qint64 maxRows = std::max<qint64>(
      0, JsonRead::integer(call.arguments, QStringLiteral("max_rows")).value_or(0));

  return readOnce(path + QLatin1Char('\n') + QString::number(maxRows), [&] {
    // The file is opened here, beneath its folder when it has one and never through a link, and
    // the sandbox sees only what this descriptor holds.
    const BeneathFile::Handle workbook =
        bound.ok() ? BeneathFile::open(bound.root, path, O_RDONLY | O_NONBLOCK)
                   : BeneathFile::Handle(::open(QFile::encodeName(path).constData(),
                                                O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC),
                                         errno);
    struct stat info {};
    if (!workbook.isOpen() || ::fstat(workbook.fd(), &info) != 0 || !S_ISREG(info.st_mode))
      return ActionReply::error(QStringLiteral("Excel 文件打不开：") + path + QStringLiteral("（") +
                                (workbook.isOpen() ? QStringLiteral("不是普通文件")
                                                   : BeneathFile::describe(workbook.error())) +
                                QStringLiteral("）"));
    return runReader(python, workbook.fd(), maxRows, file.fileName());
  });
}

QString SpreadsheetActions::readerPrefix(const QString& python, const QString& home) {
  const QString bin = QStringLiteral("/bin/python3");
  if (!python.startsWith(home + QLatin1Char('/')) || !python.endsWith(bin)) return {};
  const QString prefix = python.chopped(bin.size());
  // Only an installation of its own, never the home folder through it.
  const std::optional<QString> real = ScopedPath::canonicalPath(prefix);
  if (!real || *real != prefix) return {};
  return prefix;
}

QByteArray SpreadsheetActions::runReader(const QString& python, int workbook, qint64 maxRows,
                                         const QString& fileName) {
  const std::optional<QString> bubblewrap = SandboxedProcess::sandboxProgram();
  if (!bubblewrap) {
    AppLogger::shared().log(
        QStringLiteral("NativeAPI"),
        QStringLiteral("✗ read_excel 沙箱不可用（bubblewrap 无法运行），拒绝执行"));
    return ActionReply::error(QStringLiteral(
        "Excel 解析未执行：沙箱未能装配（bubblewrap 无法运行，可能缺少用户命名空间），"
        "为避免越权访问未运行解析程序；请重试或反馈。"));
  }
  // Inside: the system read-only, none of the home folder but the interpreter's own installation
  // (read-only), the workbook alone, read-only, in the sandbox's own /tmp, and no network. -I
  // keeps the user's site folder (and its .pth files) and the PYTHON* variables out.
  const QString home = ScopedPath::canonicalHome();
  const QString inside = QStringLiteral("/tmp/velto-sheet/") + fileName;
  SandboxedProcess::Request request;
  request.program = python;
  request.arguments = {QStringLiteral("-I"), QStringLiteral("-c"),
                       QString::fromUtf8(kSheetReaderProgram), inside, QString::number(maxRows)};
  request.home = home;
  request.showHomeTools = false;
  if (const QString prefix = readerPrefix(python, home); !prefix.isEmpty())
    request.readOnlyExtras = {prefix};
  request.readOnlyFiles = {{workbook, inside}};
  request.environment = SandboxedProcess::filteredEnvironment();
  request.timeLimit = std::chrono::seconds(kSheetReaderTimeLimitSeconds);
  request.outsideNetwork = false;
  // Per process as well: a workbook it cannot read within it ends as a MemoryError.
  request.addressSpaceBytes = NativeActionLimits::readerMemoryBytes;
  request.limits = {.memoryBytes = NativeActionLimits::readerMemoryBytes,
                    .processes = NativeActionLimits::readerProcesses,
                    .fileBytes = NativeActionLimits::readerFileBytes,
                    .temporaryBytes = NativeActionLimits::readerTemporaryBytes};
  request.outputKeptBytes = NativeActionLimits::spreadsheetOutputMaxBytes;
  const SandboxedProcess::Outcome outcome = SandboxedProcess::run(*bubblewrap, request);
  if (!outcome.launched)
    return ActionReply::error(QStringLiteral("Python 执行失败: ") + outcome.launchError);
  if (!outcome.limitExceeded.isEmpty())
    return ActionReply::error(QStringLiteral("Excel 解析已中止：") + outcome.limitExceeded);
  if (outcome.timedOut) {
    return ActionReply::error(QStringLiteral("Excel 解析超时（超过 ") +
                              QString::number(kSheetReaderTimeLimitSeconds) +
                              QStringLiteral(" 秒），文件可能过大或已损坏"));
  }
  const QString output = sheetDecodeTrimmed(outcome.standardOutput);
  if (outcome.exitCode != 0) {
    QStringList lines =
        sheetDecodeTrimmed(outcome.standardError).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    while (lines.size() > 3) lines.removeFirst();
    QString tail = lines.join(QStringLiteral(" / "));
    if (tail.isEmpty()) tail = QStringLiteral("子进程没有输出错误信息");
    return ActionReply::error(QStringLiteral("Excel 解析失败（退出码 ") +
                              QString::number(outcome.exitCode) + QStringLiteral("）：") + tail);
  }
  return readerReply(output, maxRows, fileName);
}

QByteArray SpreadsheetActions::readOnce(const QString& key,
                                        const std::function<QByteArray()>& read) {
  const std::shared_ptr<SharedRead> mine = std::make_shared<SharedRead>();
  {
    std::unique_lock lock(sharedReadsMutex());
    if (const std::shared_ptr<SharedRead> running = sharedReads().value(key)) {
      ++sharedReadWaiters();
      sharedReadsDone().wait(lock, [&] { return running->done; });
      --sharedReadWaiters();
      return running->reply;
    }
    sharedReads().insert(key, mine);
  }
  const QByteArray reply = read();
  {
    const std::lock_guard lock(sharedReadsMutex());
    mine->reply = reply;
    mine->done = true;
    sharedReads().remove(key);
  }
  sharedReadsDone().notify_all();
  return reply;
}

int SpreadsheetActions::callsWaitingForARunningRead() {
  const std::lock_guard lock(sharedReadsMutex());
  return sharedReadWaiters();
}

QByteArray SpreadsheetActions::readerReply(const QString& output, qint64 maxRows,
                                           const QString& fileName) {
  const QJsonDocument parsed = QJsonDocument::fromJson(output.toUtf8());
  if (output.isEmpty() || parsed.isNull())
    return ActionReply::error(QStringLiteral("Excel 解析结果不是合法 JSON（长度 ") +
                              QString::number(output.size()) + QStringLiteral("）"));
  if (maxRows < 1) {
    sheetLogDone(QStringLiteral("read_excel 完成 ") + LoggedText::path(fileName) +
                 QStringLiteral(" json=") + QString::number(output.size() / 1024) +
                 QStringLiteral("KB 不限行"));
    return ActionReply::ok({{QStringLiteral("sheets"), output}});
  }
  const QJsonObject object = parsed.object();
  if (!parsed.isObject() || !object.value(QStringLiteral("sheets")).isArray())
    return ActionReply::error(QStringLiteral("Excel 解析结果结构不符（限行模式期望对象）"));
  const QString sheets =
      QString::fromUtf8(QJsonDocument(object.value(QStringLiteral("sheets")).toArray())
                            .toJson(QJsonDocument::Compact));
  const bool truncated = JsonRead::boolean(object, QStringLiteral("truncated")).value_or(false);
  const qint64 total = JsonRead::integer(object, QStringLiteral("maxRows")).value_or(0);
  sheetLogDone(QStringLiteral("read_excel 完成 ") + LoggedText::path(fileName) +
               QStringLiteral(" json=") + QString::number(sheets.size() / 1024) +
               QStringLiteral("KB 限 ") + QString::number(maxRows) + QStringLiteral(" 行 截断=") +
               (truncated ? QStringLiteral("true") : QStringLiteral("false")) +
               QStringLiteral(" 总行数=") + QString::number(total));
  return ActionReply::ok({{QStringLiteral("sheets"), sheets},
                          {QStringLiteral("truncated"), truncated},
                          {QStringLiteral("maxRows"), total}});
}
