// The spreadsheet preview's read of a big workbook: `read_excel` with the preview's 2000-row cap
// on a workbook of 8 million numbers (51 MB, about 230 MB of sheet XML), through the real reader
// program. Reports the reader's peak resident memory beside the time.
//
//   build/bench/bench_spreadsheet_read [--benchmark_repetitions=3]
//
// The workbook goes to a temporary folder under VELTO_BENCH_DIR (default: the system's temporary
// folder); making it takes a few seconds before the first run.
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

#include <sys/resource.h>

namespace {

struct SheetBenchWorkbook {
  QTemporaryDir folder{(qEnvironmentVariableIsEmpty("VELTO_BENCH_DIR")
                            ? QDir::tempPath()
                            : qEnvironmentVariable("VELTO_BENCH_DIR")) +
                       QStringLiteral("/velto-sheet-bench-XXXXXX")};
  QString path = folder.filePath(QStringLiteral("big.xlsx"));
  bool made = make();

  // The sheet's XML is built in memory. A forked child carries its parent's peak resident size
  // through its exec into its own, so the peak is reset before any reader starts.
  bool make() const {
    const bool written = OfficeFixture::writeNumberGrid(path, 800'000, 10);
    QFile peak(QStringLiteral("/proc/self/clear_refs"));
    if (peak.open(QIODevice::WriteOnly)) peak.write("5");
    return written;
  }
};

void BM_SpreadsheetPreviewRead(benchmark::State& state) {
  static SheetBenchWorkbook workbook;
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
BENCHMARK(BM_SpreadsheetPreviewRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
