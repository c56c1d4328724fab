// The folder check before a local turn, all of it on a worker thread: the first check of a
// plain folder of 400 files in 40 folders (a walk stopped at 300 files, eight Markdown digests
// made and written to the folder's summary index), and a later check within the minute (the
// changed-file walk, the cached digests read back from the index). Most of either is the git
// probe that finds no repository.
//
//   build/bench/bench_folder_check [--benchmark_repetitions=3]
//
// The folder goes to a temporary folder under VELTO_BENCH_DIR (default: the system's temporary
// folder; /dev/shm takes the disk out of the measurement).
#include "chat/engine/ChatEngine.h"
#include "chat/engine/FolderDigest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int checkBenchFolders = 40;
constexpr int checkBenchFilesPerFolder = 10;

const QString checkBenchQuestion = QStringLiteral("帮我看看 项目 的会议纪要");

std::unique_ptr<QTemporaryDir> checkBenchFolder() {
  const QByteArray base = qgetenv("VELTO_BENCH_DIR");
  auto folder = std::make_unique<QTemporaryDir>(
      (base.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(base)) +
      QStringLiteral("/velto-folder-check-XXXXXX"));
  for (int d = 0; d < checkBenchFolders; ++d) {
    const QString directory =
        folder->filePath(QStringLiteral("项目%1").arg(d, 2, 10, QLatin1Char('0')));
    QDir().mkpath(directory);
    for (int f = 0; f < checkBenchFilesPerFolder; ++f) {
      const bool markdown = f < 2;
      QFile file(directory + QStringLiteral("/纪要-%1.%2").arg(f).arg(markdown ? "md" : "log"));
      if (!file.open(QIODevice::WriteOnly)) continue;
      file.write(
          QStringLiteral("# 会议纪要 %1-%2\n\n## 议题\n## 结论\n正文").arg(d).arg(f).toUtf8());
    }
  }
  return folder;
}

void BM_FirstFolderCheck(benchmark::State& state) {
  const std::unique_ptr<QTemporaryDir> folder = checkBenchFolder();
  qsizetype summaries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QDir(folder->filePath(QStringLiteral(".velto"))).removeRecursively();
    state.ResumeTiming();
    const FolderDigest::FolderCheckOutcome outcome = FolderDigest::folderContextText(
        folder->path(), checkBenchQuestion, std::nullopt, QDateTime::currentDateTimeUtc());
    summaries = outcome.index.summaries.size();
    benchmark::DoNotOptimize(outcome);
  }
  state.counters["summaries"] = double(summaries);
}
BENCHMARK(BM_FirstFolderCheck)->Unit(benchmark::kMillisecond);

void BM_LaterFolderCheck(benchmark::State& state) {
  const std::unique_ptr<QTemporaryDir> folder = checkBenchFolder();
  FolderDigest::FolderCheckOutcome previous = FolderDigest::folderContextText(
      folder->path(), checkBenchQuestion, std::nullopt, QDateTime::currentDateTimeUtc());
  qsizetype changes = 0;
  for (auto _ : state) {
    const FolderDigest::FolderCheckOutcome outcome = FolderDigest::folderContextText(
        folder->path(), checkBenchQuestion, previous.index, previous.index.builtAt.addSecs(1));
    changes = outcome.index.recentChanges.size();
    benchmark::DoNotOptimize(outcome);
  }
  state.counters["changes"] = double(changes);
}
BENCHMARK(BM_LaterFolderCheck)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
