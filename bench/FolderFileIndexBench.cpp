// The folder file index of a bound folder: building the index value of a folder of 20,000 files
// in 2,000 folders (with recent changes and summaries) and rendering its prompt text for a
// question, which ranks every path and outlines every folder (target: under 300 ms); and the
// full-text search over 200 plain-text files of 64 KiB that hold none of the terms, so every
// file is read whole (it must stay inside its 1.5 s budget: the counter `truncated` stays 0).
//
//   build/bench/bench_folder_file_index [--benchmark_repetitions=3]
//
// The search's files go to a temporary folder under VELTO_BENCH_DIR (default: the system's
// temporary folder; /dev/shm takes the disk out of the measurement).
#include "chat/engine/FolderFileIndex.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int folderBenchFolders = 2'000;
constexpr int folderBenchFilesPerFolder = 10;
constexpr int folderBenchTextFiles = 200;

const QString folderBenchQuestion = QStringLiteral("帮我看看 Q3 销售报表 里华东区的 budget");

// 2,000 top-level folders of 10 files each, with mixed extensions and Chinese names.
QStringList folderBenchPaths() {
  static const char* const extensions[] = {"md", "txt", "csv", "pdf", "docx", "xlsx", "png", ""};
  QStringList paths;
  paths.reserve(folderBenchFolders * folderBenchFilesPerFolder);
  for (int folder = 0; folder < folderBenchFolders; ++folder) {
    for (int file = 0; file < folderBenchFilesPerFolder; ++file) {
      const QString extension = QString::fromLatin1(extensions[(folder + file) % 8]);
      paths.append(QStringLiteral("项目%1/资料/会议纪要-%2%3")
                       .arg(folder, 4, 10, QLatin1Char('0'))
                       .arg(file)
                       .arg(extension.isEmpty() ? QString() : QLatin1Char('.') + extension));
    }
  }
  return paths;
}

void BM_FolderIndexAndPrompt(benchmark::State& state) {
  const QStringList paths = folderBenchPaths();
  qsizetype length = 0;
  for (auto _ : state) {
    FolderFileIndex index;
    index.paths = paths;
    index.isGitRepo = true;
    index.builtAt = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 30; ++i) index.recentChanges.append(paths.at(i * 97));
    for (int i = 0; i < paths.size(); i += 20)
      index.summaries.insert(paths.at(i), QStringLiteral("第 %1 份资料的摘要").arg(i));
    const QString text = FolderFileIndex::promptText(index, folderBenchQuestion);
    length = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["prompt_chars"] = double(length);
}
BENCHMARK(BM_FolderIndexAndPrompt)->Unit(benchmark::kMillisecond);

void BM_FolderContentSearch(benchmark::State& state) {
  const QString base = qEnvironmentVariable("VELTO_BENCH_DIR", QDir::tempPath());
  QTemporaryDir folder(base + QStringLiteral("/velto-bench-XXXXXX"));
  QStringList paths;
  const QByteArray line = QStringLiteral("第三季度华北区的销售数据，按门店汇总。\n").toUtf8();
  QByteArray text = line.repeated(65'536 / line.size() + 1);
  text.truncate(65'536 - 65'536 % line.size());
  for (int i = 0; i < folderBenchTextFiles; ++i) {
    paths.append(QStringLiteral("notes/n%1.md").arg(i));
    QDir().mkpath(folder.filePath(QStringLiteral("notes")));
    QFile file(folder.filePath(paths.last()));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
      state.SkipWithError("could not write the folder");
      return;
    }
  }
  const QStringList terms = FolderFileIndex::searchTerms(folderBenchQuestion);
  ContentSearchResult result;
  for (auto _ : state) {
    result = FolderFileIndex::searchContent(folder.path(), terms, paths, 10);
    benchmark::DoNotOptimize(result);
  }
  state.counters["scanned"] = result.scanned;
  state.counters["truncated"] = result.truncated ? 1 : 0;
}
BENCHMARK(BM_FolderContentSearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
