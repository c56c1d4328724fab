// The project files list's walk of a large folder: 20,000 files in 2,000 folders (ten per
// folder, two levels deep), sorted newest first and capped at 400. The walk must stay under
// 300 ms.
//
//   build/bench/bench_project_files_walk [--benchmark_repetitions=3]
//
// The folder goes to a temporary folder under VELTO_BENCH_DIR (default: the system's temporary
// folder).
#include "workspace/projects/ProjectFilesStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <utime.h>

namespace {

constexpr int walkBenchFolders = 2000;
constexpr int walkBenchFilesPerFolder = 10;

std::unique_ptr<QTemporaryDir> walkBenchFolder() {
  const QByteArray base = qgetenv("VELTO_BENCH_DIR");
  auto folder = std::make_unique<QTemporaryDir>(
      (base.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(base)) +
      QStringLiteral("/velto-files-walk-XXXXXX"));
  int made = 0;
  for (int f = 0; f < walkBenchFolders; ++f) {
    const QString directory = folder->filePath(QStringLiteral("g%1/d%2").arg(f / 50).arg(f));
    QDir().mkpath(directory);
    for (int i = 0; i < walkBenchFilesPerFolder; ++i, ++made) {
      const QString path = directory + QStringLiteral("/f%1.md").arg(i);
      QFile file(path);
      if (file.open(QIODevice::WriteOnly)) file.write("x");
      file.close();
      // Distinct times, so the sort has work to do.
      const time_t when = time_t(1'700'000'000 + (made * 7919) % 100'000);
      const struct utimbuf times { when, when };
      ::utime(QFile::encodeName(path).constData(), &times);
    }
  }
  return folder;
}

void BM_ProjectFilesWalk(benchmark::State& state) {
  const auto folder = walkBenchFolder();
  for (auto _ : state) {
    const ProjectFilesStore::Walk walk = ProjectFilesStore::walkFolder(folder->path());
    if (walk.total != walkBenchFolders * walkBenchFilesPerFolder) state.SkipWithError("count");
    benchmark::DoNotOptimize(walk.files.size());
  }
}
BENCHMARK(BM_ProjectFilesWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
