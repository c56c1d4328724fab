// One browser command end to end with a 1 MiB result: perform() writes the "cmd", the real
// velto-bridge-host relays it to a fake extension on its standard output, the extension's
// 1 MiB "result" goes back through the host and the bridge's reader, and the time ends when
// perform()'s completion has run (target under 20 ms).
//
//   build/bench/bench_browser_bridge [--benchmark_repetitions=5]
//
// The socket and settings live in a temporary folder under VELTO_BENCH_DIR (default: the
// system's temporary folder).
#include "bridge/BrowserBridgeService.h"
#include "platform/SettingsStore.h"
#include "support/HostHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

void BM_BrowserCommandWithOneMebibyteResult(benchmark::State& state) {
  QTemporaryDir folder(qEnvironmentVariable("VELTO_BENCH_DIR", QDir::tempPath()) +
                       QStringLiteral("/velto-bench-bridge-XXXXXX"));
  SettingsStore settings(folder.path() + QStringLiteral("/settings.ini"));
  BrowserBridgeService bridge({
      .settings = settings,
      .socketPath = folder.path() + QStringLiteral("/Velto/bridge.sock"),
      .hostProgram = {},
      .home = folder.path(),
      .defaultExtensionID = {},
      .bundledExtensionIDs = std::nullopt,
      .appVersion = QStringLiteral("bench"),
      .commandTimeout = std::chrono::seconds(45),
      .healthInterval = std::chrono::seconds(30),
      .peerUid = {},
      .log = [](const QString&) {},
  });
  QDir().mkpath(folder.path() + QStringLiteral("/Velto"));
  if (bridge.listen()) {
    state.SkipWithError("the bridge does not listen");
    return;
  }
  HostHarness extension;
  extension.start({"--socket", bridge.socketPath().toStdString()});
  extension.enlargeExtensionPipes(2 * 1024 * 1024);
  // Commands need the host connected; the request headers say when it is.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (bridge.sessionBrowserHeaders(std::nullopt).value(0).second != "1") {
    if (std::chrono::steady_clock::now() > deadline) {
      state.SkipWithError("the host did not connect");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  bridge.bind(QStringLiteral("bench"), QStringLiteral("bench"), 3600);
  // The extension's answer, framed once; each command's id goes into its place.
  const std::string idPlaceholder(36, '0');
  std::string answer =
      frame(R"({"type":"result","request_id":")" + idPlaceholder + R"(","ok":true,"data":")" +
            std::string(1024 * 1024 - 200, 'x') + R"("})");
  const std::size_t idOffset = answer.find(idPlaceholder);

  for (auto _ : state) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ok = false;
    bridge.perform(QStringLiteral("snapshot"), {}, QStringLiteral("bench"),
                   [&](const BrowserBridge::Result& result) {
                     std::lock_guard lock(mutex);
                     ok = std::holds_alternative<QJsonObject>(result);
                     done = true;
                     finished.notify_one();
                   });
    if (std::lock_guard lock(mutex); done) {
      state.SkipWithError("the command was refused");
      return;
    }
    std::optional<std::string> cmd = extension.nextFrameAtExtension();
    while (cmd && QJsonDocument::fromJson(QByteArray::fromStdString(*cmd))
                          .object()
                          .value(QStringLiteral("type")) != QLatin1String("cmd"))
      cmd = extension.nextFrameAtExtension();
    if (!cmd) {
      state.SkipWithError("no command reached the extension");
      return;
    }
    const QString requestID = QJsonDocument::fromJson(QByteArray::fromStdString(*cmd))
                                  .object()
                                  .value("request_id")
                                  .toString();
    answer.replace(idOffset, idPlaceholder.size(), requestID.toStdString());
    extension.sendFromExtension(answer);
    extension.flushExtension();
    {
      std::unique_lock lock(mutex);
      finished.wait(lock, [&] { return done; });
    }
    if (!ok) {
      state.SkipWithError("the command failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1024 * 1024);
}

}  // namespace

BENCHMARK(BM_BrowserCommandWithOneMebibyteResult)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
