// The spreadsheet preview's read of big workbooks: `read_excel` with the preview's 2000-row cap,
// through the real reader program, on four workbooks: 8 million numbers (51 MB, about 230 MB of
// sheet XML); 2 million distinct texts in the form LibreOffice writes them (its row attributes and
// a string table of 2 million entries, 26 MB, 240 MB of XML), where the reader once read every
// string before the first row; the same texts without the sheet's <dimension>, as openpyxl's
// streamed files have none, where it once parsed the whole sheet looking for one; and 2.3 million
// texts mixing Chinese and Latin as LibreOffice writes them, each a run per script with its font
// (287,000 rows of 8, about 30 MB, 680 MB of XML), where the reader once spent most of its time
// building the runs' fonts. Reports the reader's peak resident memory beside the time: the
// largest of any reader this process ran, so take each case's figure from a run of that case
// alone.
//
//   build/bench/bench_spreadsheet_read --benchmark_filter=Numbers
//   build/bench/bench_spreadsheet_read --benchmark_filter=LibreOfficeStrings
//   build/bench/bench_spreadsheet_read --benchmark_filter=StringsWithoutDimension
//   build/bench/bench_spreadsheet_read --benchmark_filter=LibreOfficeRichText
//
// The workbooks go to a temporary folder under VELTO_BENCH_DIR (default: the system's temporary
// folder); making each takes a few seconds before its first run.
#include "agent/actions/SpreadsheetActions.h"
#include "agent/server/ActionCall.h"
#include "support/OfficeFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

#include <sys/resource.h>

namespace {

struct SheetBenchWorkbook {
  explicit SheetBenchWorkbook(const std::function<bool(const QString&)>& write)
      : made(make(write)) {}
  QTemporaryDir folder{(qEnvironmentVariableIsEmpty("VELTO_BENCH_DIR")
                            ? QDir::tempPath()
                            : qEnvironmentVariable("VELTO_BENCH_DIR")) +
                       QStringLiteral("/velto-sheet-bench-XXXXXX")};
  QString path = folder.filePath(QStringLiteral("big.xlsx"));
  bool made;

  // The sheet's XML is built in memory. A forked child carries its parent's peak resident size
  // through its exec into its own, so the peak is reset before any reader starts.
  bool make(const std::function<bool(const QString&)>& write) const {
    const bool written = write(path);
    QFile peak(QStringLiteral("/proc/self/clear_refs"));
    if (peak.open(QIODevice::WriteOnly)) peak.write("5");
    return written;
  }
};

void previewRead(benchmark::State& state, const SheetBenchWorkbook& workbook) {
  if (!workbook.made || SpreadsheetActions::pythonProgram().isEmpty()) {
    state.SkipWithError("no workbook or no python3");
    return;
  }
  ActionCall call;
  call.action = QStringLiteral("read_excel");
  call.arguments = {{QStringLiteral("path"), workbook.path}, {QStringLiteral("max_rows"), 2000}};
  call.binding.kind = NativeFolderBinding::Kind::folder;
  call.binding.path = QFileInfo(workbook.folder.path()).canonicalFilePath();
  call.home = QFileInfo(QDir::homePath()).canonicalFilePath();
  for (auto _ : state) {
    const QJsonObject reply = QJsonDocument::fromJson(SpreadsheetActions::readExcel(call)).object();
    if (!reply.value(QStringLiteral("ok")).toBool()) {
      state.SkipWithError(reply.value(QStringLiteral("error")).toString().toStdString().c_str());
      return;
    }
  }
  rusage children{};
  ::getrusage(RUSAGE_CHILDREN, &children);
  state.counters["reader_peak_MB"] = double(children.ru_maxrss) / 1024.0;
  state.counters["file_MB"] = double(QFileInfo(workbook.path).size()) / 1e6;
}

void BM_SpreadsheetPreviewReadNumbers(benchmark::State& state) {
  static SheetBenchWorkbook workbook(
      [](const QString& path) { return OfficeFixture::writeNumberGrid(path, 800'000, 10); });
  previewRead(state, workbook);
}
BENCHMARK(BM_SpreadsheetPreviewReadNumbers)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SpreadsheetPreviewReadLibreOfficeStrings(benchmark::State& state) {
  static SheetBenchWorkbook workbook(
      [](const QString& path) { return OfficeFixture::writeStringGrid(path, 200'000, 10, true); });
  previewRead(state, workbook);
}
BENCHMARK(BM_SpreadsheetPreviewReadLibreOfficeStrings)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_SpreadsheetPreviewReadStringsWithoutDimension(benchmark::State& state) {
  static SheetBenchWorkbook workbook(
      [](const QString& path) { return OfficeFixture::writeStringGrid(path, 200'000, 10, false); });
  previewRead(state, workbook);
}
BENCHMARK(BM_SpreadsheetPreviewReadStringsWithoutDimension)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_SpreadsheetPreviewReadLibreOfficeRichText(benchmark::State& state) {
  static SheetBenchWorkbook workbook([](const QString& path) {
    return OfficeFixture::writeStringGrid(path, 287'000, 8, true, true);
  });
  previewRead(state, workbook);
}
BENCHMARK(BM_SpreadsheetPreviewReadLibreOfficeRichText)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
