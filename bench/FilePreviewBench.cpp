// The file preview, offscreen: a 50 MB log from the load to the first painted text (the head
// read and decoded on a worker thread, shown in the source view, the view painted once), and a
// CSV of a header and 500 rows parsed and painted as the grid.
//
//   build/bench/bench_file_preview [--benchmark_repetitions=3]
//
// The files go to a temporary folder under VELTO_BENCH_DIR (default: the system's temporary
// folder; /dev/shm takes the disk out of the measurement).
#include "features/preview/CSVGridView.h"
#include "features/preview/FilePreviewLoader.h"
#include "features/preview/SourceTextView.h"
#include "platform/SettingsStore.h"
#include "platform/SystemAppearance.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

class LightAppearance : public SystemAppearance {
 public:
  bool prefersDark() const override { return false; }
  bool reduceMotion() const override { return false; }
};

std::unique_ptr<QTemporaryDir> benchFolder() {
  const QByteArray base = qgetenv("VELTO_BENCH_DIR");
  return std::make_unique<QTemporaryDir>(
      (base.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(base)) +
      QStringLiteral("/velto-file-preview-XXXXXX"));
}

void BM_LargeLogToFirstPaintedText(benchmark::State& state) {
  const std::unique_ptr<QTemporaryDir> folder = benchFolder();
  const QString path = folder->filePath(QStringLiteral("server.log"));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return state.SkipWithError("cannot write the log");
    const QByteArray line =
        QStringLiteral("2026-12-17 09:30:00 INFO 同步任务完成，耗时 42 ms\n").toUtf8();
    QByteArray block;
    while (block.size() < 1 << 20) block += line;
    for (qint64 written = 0; written < 50LL * 1024 * 1024; written += block.size())
      file.write(block);
  }
  SourceTextView view;
  view.resize(560, 600);
  view.show();
  QApplication::processEvents();
  for (auto _ : state) {
    FilePreviewLoader loader;
    loader.load(path);
    while (loader.isLoading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    view.setText(loader.raw(), Qt::darkGray);
    benchmark::DoNotOptimize(view.viewport()->grab());
    state.PauseTiming();
    view.setText({}, Qt::darkGray);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LargeLogToFirstPaintedText)->Unit(benchmark::kMillisecond)->Iterations(10);

// The panel's CSV grid at the panel's size, in a light theme of its own.
struct GridBench {
  std::unique_ptr<QTemporaryDir> folder = benchFolder();
  SettingsStore settings{folder->filePath(QStringLiteral("bench.ini"))};
  LightAppearance appearance;
  ThemeManager theme{settings, appearance, [](const QString&) {}};
  CSVGridView grid{theme};
  GridBench() {
    grid.resize(560, 600);
    grid.show();
    QApplication::processEvents();
  }
};

void BM_CsvGridOf501Lines(benchmark::State& state) {
  QString csv = QStringLiteral("城市,销售额,同比,负责人,备注\n");
  for (int row = 1; row <= 500; ++row)
    csv += QStringLiteral("城市%1,%2,%3%,经理%1,\"季度汇总, 含退货\"\n")
               .arg(row)
               .arg(row * 137)
               .arg(row % 30);
  GridBench bench;
  CSVGridView& grid = bench.grid;
  for (auto _ : state) {
    grid.setRaw(csv);
    benchmark::DoNotOptimize(grid.grab());
    state.counters["rows"] = grid.shownRows();
  }
}
BENCHMARK(BM_CsvGridOf501Lines)->Unit(benchmark::kMillisecond)->Iterations(20);

// A one-line CSV of 1 MiB (about 90 000 fields) in the panel's grid: one repaint of the view.
void BM_CsvGridRepaintOfOneMiBLine(benchmark::State& state) {
  QString csv;
  for (int field = 0; csv.size() < 1'048'576; ++field) csv += QStringLiteral("字段%1,").arg(field);
  csv += u'\n';
  GridBench bench;
  bench.grid.setRaw(csv);
  QApplication::processEvents();
  for (auto _ : state) benchmark::DoNotOptimize(bench.grid.grab());
}
BENCHMARK(BM_CsvGridRepaintOfOneMiBLine)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Whatever the views read of HOME lives in a folder of the run's own.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
  qputenv("XDG_STATE_HOME", (home.path() + "/.local/state").toUtf8());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
