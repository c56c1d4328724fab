// TaskPollDebugLog::append: each line opens the file, appends and closes it, and the file is
// cut to its newer half once it passes 1 MiB (as app.log is), so the rate includes the cuts.
// The rate is wall-clock time; the CPU time per line is shown beside it.
//
//   build/bench/bench_task_poll_debug_log [--benchmark_repetitions=3]
//
// The log folder is a temporary folder under VELTO_BENCH_DIR (default: the system's temporary
// folder; /dev/shm takes the disk out of the measurement).
#include "chat/engine/TaskPollDebugLog.h"
#include "core/AppLogger.h"
#include "platform/Clock.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_TaskPollDebugLogAppend(benchmark::State& state) {
  const QString base = qEnvironmentVariable("VELTO_BENCH_DIR", QDir::tempPath());
  QTemporaryDir folder(base + QStringLiteral("/velto-bench-XXXXXX"));
  TaskPollDebugLog log(folder.path(), Clock::system(), AppLogger::appLogTrimSize);
  // A typical step: a tool call of a pushed task, about 60 bytes.
  const QString message = QStringLiteral("[TaskPoll] ⚙️ 工具调用: read_file_with_context");
  for (auto _ : state) log.append(message);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TaskPollDebugLogAppend)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
