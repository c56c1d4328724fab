// The folder watch of a bound folder. A project of 10,000 folders: 100 of the user's own and a
// node_modules of 9,900 package folders, watched from the start. `start` is what the calling
// (main) thread spends (target: at most 20 ms); the counters are the watches made
// (`watches`, dependency folders left out) and the time until the worker's walk is done
// (`walk_ms`). The second case is 10,000 folders of the user's own, all watched.
//
//   build/bench/bench_folder_watch
//
// Folders go to a temporary folder under VELTO_BENCH_DIR (default: the system's temporary
// folder) and are removed at the end.
#include "platform/FolderEvents.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QString folderWatchBase() {
  const QByteArray dir = qgetenv("VELTO_BENCH_DIR");
  return dir.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(dir);
}

// `own` folders in ten groups and `packages` folders in node_modules, each with a lib below.
void makeFolderWatchTree(const QString& root, int own, int packages) {
  for (int i = 0; i < own; ++i)
    QDir().mkpath(root + QStringLiteral("/docs%1/part%2").arg(i % 10).arg(i));
  for (int i = 0; i < packages / 2; ++i)
    QDir().mkpath(root + QStringLiteral("/node_modules/pkg%1/lib").arg(i));
}

void runFolderWatch(benchmark::State& state, int own, int packages) {
  QTemporaryDir folder(folderWatchBase() + "/folder-watch-XXXXXX");
  makeFolderWatchTree(folder.path(), own, packages);
  double walkMs = 0;
  int watches = 0;
  for (auto _ : state) {
    FolderEvents events;
    bool walked = false;
    QObject::connect(&events, &FolderEvents::treeWatched, [&walked] { walked = true; });
    QElapsedTimer walk;
    walk.start();
    const auto started = std::chrono::steady_clock::now();
    if (!events.start(folder.path())) {
      state.SkipWithError("the watch did not start");
      return;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    while (!walked) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    walkMs = double(walk.nsecsElapsed()) / 1e6;
    watches = events.watchCount();
  }
  state.counters["watches"] = watches;
  state.counters["walk_ms"] = walkMs;
}

void BM_FolderWatchWithDependencies(benchmark::State& state) {
  runFolderWatch(state, 100, 9'900);
}
void BM_FolderWatchOwnFolders(benchmark::State& state) {
  runFolderWatch(state, 10'000, 0);
}

}  // namespace

BENCHMARK(BM_FolderWatchWithDependencies)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_FolderWatchOwnFolders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
