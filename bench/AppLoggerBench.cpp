// AppLogger::log on one thread: each line goes to app.log and viewer.log before the call
// returns, and both files are trimmed as they grow (app.log above 1 MiB, viewer.log above
// 256 KiB), so the rate includes the trimming. The issue asks for at least 50,000 lines/s.
// The rate is wall-clock time; the CPU time per line is shown beside it.
//
// And AppLogger::flushOnExit, which the quit waits for: with nothing to send, and while a send
// waits for an answer the fake service holds back (the send is cut off, its lines go
// back). Each is one flush of a fresh logger, in wall-clock milliseconds.
//
//   build/bench/bench_app_logger [--benchmark_repetitions=3]
//
// The log folder is a temporary folder under VELTO_BENCH_DIR (default: the system's temporary
// folder; /dev/shm takes the disk out of the measurement).
#include "core/AppLogger.h"
#include "core/DiagnosticContextService.h"
#include "core/Sha256.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "support/FakeService.h"
#include "support/StreamGate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QString benchFolder() {
  const QString base = qEnvironmentVariable("VELTO_BENCH_DIR", QDir::tempPath());
  return base + QStringLiteral("/velto-bench-XXXXXX");
}

void BM_AppLoggerLog(benchmark::State& state) {
  QTemporaryDir folder(benchFolder());
  SettingsStore settings(folder.path() + QStringLiteral("/settings.ini"));
  DiagnosticContextService context(settings);
  context.setDeviceIdHash(sha256HexPrefix(QStringLiteral("device-id"), 16));
  AppLogger logger(folder.path() + QStringLiteral("/logs"), Clock::system(), {}, context);

  // A typical line: a Chinese message, a path with "/" to escape, two extras; about 480 bytes.
  const QString tag = QStringLiteral("WebSocketChat");
  const QString message = QStringLiteral("收到推送消息，会话 /sessions/8f2c 已更新，耗时 %1 毫秒");
  const AppLogger::Extra extra{{QStringLiteral("session_id_local"), QStringLiteral("8f2c1e")},
                               {QStringLiteral("status"), QStringLiteral("200")}};
  qint64 i = 0;
  for (auto _ : state) logger.log(tag, message.arg(++i), AppLogger::Level::info, extra);

  state.SetItemsProcessed(state.iterations());
  state.counters["app_log_bytes"] = double(QFileInfo(logger.logFile()).size());
  state.counters["viewer_log_bytes"] = double(QFileInfo(logger.viewerFile()).size());
}
// Real time: the rate a caller sees, waits in the kernel included.
BENCHMARK(BM_AppLoggerLog)->MinTime(3.0)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One flush of a fresh signed-in logger against `service`; `sending` first starts a cycle and
// waits until its request reached the service.
void flushOnce(benchmark::State& state, FakeService& service, bool sending) {
  QTemporaryDir folder(benchFolder());
  SettingsStore settings(folder.path() + QStringLiteral("/settings.ini"));
  DiagnosticContextService context(settings);
  AppLogger logger(folder.path() + QStringLiteral("/logs"), Clock::system(),
                   {[&service] { return service.baseURL(); }, [] { return QStringLiteral("d"); },
                    [] { return true; }, [](QNetworkRequest&) {}},
                   context);
  if (sending) {
    const qsizetype before = service.requests().size();
    logger.log(QStringLiteral("T"), QStringLiteral("line"));
    logger.uploadPending();
    if (!service.waitForRequests(before + 1)) return state.SkipWithError("no request came");
  }
  QElapsedTimer timer;
  timer.start();
  const bool ended = logger.flushOnExit();
  state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
  if (!ended) state.SkipWithError("the last cycle did not end within the wait");
}

void BM_AppLoggerFlushOnExitNothingToSend(benchmark::State& state) {
  FakeService service;
  if (!service.start()) return state.SkipWithError("the fake service did not start");
  for (auto _ : state) flushOnce(state, service, false);
}
BENCHMARK(BM_AppLoggerFlushOnExitNothingToSend)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AppLoggerFlushOnExitCutsASend(benchmark::State& state) {
  FakeService service;
  if (!service.start()) return state.SkipWithError("the fake service did not start");
  // The answer waits for the gate, which opens only after the flush: the flush ends in time
  // only by cutting the send off. Each pass frees the service's worker of one iteration.
  auto gate = std::make_shared<StreamGate>();
  service.onAction(QStringLiteral("client_log"), [gate](const RecordedRequest&) {
    gate->pass();
    return FakeReply::envelope();
  });
  for (auto _ : state) {
    flushOnce(state, service, true);
    gate->release();
  }
  gate->open();
}
BENCHMARK(BM_AppLoggerFlushOnExitCutsASend)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The logger's upload thread runs a Qt event loop.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
