// A project folder around a turn and the project block of a turn: the scan of a folder of
// 4,999 files and 100 MiB (one file fewer than the count that makes a snapshot manifest-only),
// the snapshot with its clone of every recorded file, the change list after a turn, and both
// prompt sections of a full hidden ".velto" folder.
//
//   build/bench/bench_project_snapshot [--benchmark_repetitions=3]
//
// The folder goes to a temporary folder under VELTO_BENCH_DIR (default: the system's temporary
// folder); run it on ext4 to see what clones cost there.
#include "workspace/projects/ProjectContext.h"
#include "workspace/projects/ProjectCriteriaStore.h"
#include "workspace/projects/ProjectMemoryBoard.h"
#include "workspace/projects/ProjectSnapshotService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int snapshotBenchFiles = 4999;
constexpr qint64 snapshotBenchBytes = qint64(100) * 1024 * 1024;

QString snapshotBenchBase() {
  const QByteArray base = qgetenv("VELTO_BENCH_DIR");
  return base.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(base);
}

// 50 folders of 100 files (the last one short), 100 MiB in all.
std::unique_ptr<QTemporaryDir> snapshotBenchFolder() {
  auto folder = std::make_unique<QTemporaryDir>(snapshotBenchBase() +
                                                QStringLiteral("/velto-snapshot-XXXXXX"));
  const QByteArray bytes(int(snapshotBenchBytes / snapshotBenchFiles), 'x');
  for (int i = 0; i < snapshotBenchFiles; ++i) {
    const QString directory = folder->filePath(QStringLiteral("d%1").arg(i / 100));
    if (i % 100 == 0) QDir().mkpath(directory);
    QFile file(directory + QStringLiteral("/f%1.dat").arg(i));
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
  }
  return folder;
}

void BM_ProjectSnapshotScan(benchmark::State& state) {
  const auto folder = snapshotBenchFolder();
  for (auto _ : state) {
    const ProjectSnapshotService::Scan scan = ProjectSnapshotService::scanFolder(folder->path());
    benchmark::DoNotOptimize(scan.bytes);
  }
}
BENCHMARK(BM_ProjectSnapshotScan)->Unit(benchmark::kMillisecond);

void BM_ProjectSnapshotTakeWithClone(benchmark::State& state) {
  const auto folder = snapshotBenchFolder();
  QTemporaryDir base(snapshotBenchBase() + QStringLiteral("/velto-snapshots-XXXXXX"));
  ProjectSnapshotService service(base.path());
  for (auto _ : state) {
    const std::optional<ProjectSnapshotHandle> handle = service.takeSnapshot(folder->path());
    state.PauseTiming();
    if (!handle || !handle->cloned) state.SkipWithError("not cloned");
    if (handle) ProjectSnapshotService::discard(*handle);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ProjectSnapshotTakeWithClone)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProjectSnapshotChanges(benchmark::State& state) {
  const auto folder = snapshotBenchFolder();
  QTemporaryDir base(snapshotBenchBase() + QStringLiteral("/velto-snapshots-XXXXXX"));
  ProjectSnapshotService service(base.path());
  const std::optional<ProjectSnapshotHandle> handle = service.takeSnapshot(folder->path());
  QFile::remove(folder->filePath(QStringLiteral("d3/f300.dat")));
  QFile added(folder->filePath(QStringLiteral("new.txt")));
  if (added.open(QIODevice::WriteOnly)) added.write("new");
  added.close();
  for (auto _ : state) benchmark::DoNotOptimize(ProjectSnapshotService::changes(*handle));
  ProjectSnapshotService::discard(*handle);
}
BENCHMARK(BM_ProjectSnapshotChanges)->Unit(benchmark::kMillisecond);

// Instructions past their 4000-character cap, 80 notes of 120 characters and 60 criteria with
// their sources: every limit of both sections is reached.
void BM_ProjectPromptSections(benchmark::State& state) {
  QTemporaryDir folder(snapshotBenchBase() + QStringLiteral("/velto-velto-XXXXXX"));
  QString rules = QStringLiteral("## 项目说明\n");
  for (int i = 0; i < 200; ++i)
    rules += QStringLiteral("- 第%1条：金额用千元，毛利=收入-成本\n").arg(i);
  ProjectMemoryBoard::seedInstructions(folder.path(), QString(), rules);
  for (int i = 0; i < 80; ++i)
    ProjectMemoryBoard::appendNote(folder.path(),
                                   QStringLiteral("进度%1：").arg(i) + QString(120, u'记'));
  QList<ProjectCriteriaStore::Entry> criteria;
  for (int i = 0; i < 60; ++i)
    criteria.append({QStringLiteral("判据%1：账期超 90 天的不接").arg(i),
                     QStringLiteral("周会纪要.md"),
                     QStringLiteral("原话%1").arg(i),
                     ProjectCriteriaStore::Basis::quoted,
                     {}});
  ProjectCriteriaStore::merge(folder.path(), criteria, QDateTime::currentDateTime());
  for (auto _ : state) benchmark::DoNotOptimize(ProjectContext::stableContext(folder.path()));
}
BENCHMARK(BM_ProjectPromptSections)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The snapshot log lines go to a throw-away log folder, not the user's.
  QTemporaryDir state;
  qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
