// Lending a loaded side-panel web tab to a page action from a worker thread while the main
// loop turns, with a real page of the fake service (under Xvfb). Target: median under 20 ms.
// And a whole "webview_eval" on that tab (lease, script awaited in the page, reply): under 50 ms.
//
//   xvfb-run -a build/bench/bench_side_panel_lease --benchmark_repetitions=3
#include "platform/SettingsStore.h"
#include "support/FakeService.h"
#include "support/WebEngineRoute.h"
#include "web/WebEngineStartup.h"
#include "web/WebProfile.h"
#include "web/host/H5PanelWebView.h"
#include "web/host/WebView.h"
#include "web/sidepanel/SidePanelCapsMirror.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelWebLeases.h"
#include "web/sidepanel/SidePanelWebViewPool.h"
#include "web/sidepanel/WebViewActions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

SidePanelWebLeases* benchLeases = nullptr;
WebViewActions* benchActions = nullptr;
QString benchTabId;

// Runs `work` on a worker while this thread's loop turns; its own time in nanoseconds.
qint64 timedOnWorker(const std::function<void()>& work) {
  std::atomic<bool> done = false;
  std::atomic<qint64> nanoseconds = 0;
  std::thread worker([&] {
    QElapsedTimer timer;
    timer.start();
    work();
    nanoseconds = timer.nsecsElapsed();
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  worker.join();
  return nanoseconds;
}

void BM_LeaseLoadedTabFromWorker(benchmark::State& state) {
  int reloads = 0;
  for (auto _ : state) {
    std::shared_ptr<SidePanelProtocol::Lease> lease;
    const qint64 nanoseconds = timedOnWorker([&] {
      lease = benchLeases->acquireLease({{"tab_id", benchTabId}}, QStringLiteral("webview_eval"));
    });
    if (!lease->webView) state.SkipWithError("no web view lent");
    if (lease->reloaded) reloads++;
    benchLeases->releaseLease(*lease);
    QCoreApplication::processEvents();
    state.SetIterationTime(static_cast<double>(nanoseconds) / 1e9);
  }
  state.counters["reloads"] = reloads;
}
BENCHMARK(BM_LeaseLoadedTabFromWorker)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

void BM_EvalOnLentTabFromWorker(benchmark::State& state) {
  for (auto _ : state) {
    QJsonObject reply;
    const qint64 nanoseconds = timedOnWorker([&] {
      reply = benchActions->run(QStringLiteral("webview_eval"),
                                {{"tab_id", benchTabId}, {"js", "document.title + 1"}});
    });
    if (reply.value(QStringLiteral("result")).toString() != QLatin1String("tab1"))
      state.SkipWithError("no result");
    QCoreApplication::processEvents();
    state.SetIterationTime(static_cast<double>(nanoseconds) / 1e9);
  }
}
BENCHMARK(BM_EvalOnLentTabFromWorker)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  WebEngineStartup::prepare();
  QApplication app(argc, argv);
  FakeService service;
  if (!service.start()) return 3;
  service.on("GET", "/*",
             FakeReply::raw(200,
                            "<!doctype html><meta charset=utf-8><title>tab</title>"
                            "<body><p>tab</p></body>",
                            "text/html"));
  if (!routeWebEngineToFakeService(service)) return 4;
  H5PanelEnvironment env;
  QWebEngineProfile* profile = WebProfile::shared(home.path() + QStringLiteral("/web"));
  env.profile = [profile] { return profile; };
  env.apiBase = [] { return QStringLiteral("https://api.velto.test"); };
  env.hosts.ownAppHosts = {QStringLiteral("docs.velto.test")};
  SidePanelWebViewPool pool(env);

  SettingsStore settings(home.path() + QStringLiteral("/settings.ini"));
  SidePanelCapsMirror mirror(env.hosts, [] { return QStringLiteral("https://api.velto.test"); });
  SidePanelStore store(SidePanelStore::Environment{
      settings,
      [] { return std::optional<QString>("a"); },
      [] { return std::optional<QString>("bench"); },
      [] { return std::optional<QString>(); },
      &mirror,
      nullptr,
      true,
  });
  const PanelOwner owner = PanelOwner::session(QStringLiteral("bench"));
  const std::optional<QString> id =
      store.openWebTab(owner, QUrl(QStringLiteral("https://docs.velto.test/tab")));
  if (!id) return 4;
  benchTabId = *id;
  WebView* view = pool.acquire(*store.states().value(owner).tab(*id), owner, std::nullopt);
  if (!view) return 5;
  if (!QTest::qWaitFor(
          [view] { return !view->page()->isLoading() && view->currentURL().isValid(); }, 30000))
    return 6;
  SidePanelWebLeases leases(SidePanelWebLeases::Environment{
      .store = [&store] { return &store; },
      .pool = [&pool] { return &pool; },
      .apiBase = [] { return QStringLiteral("https://api.velto.test"); },
      .hosts = [&env]() -> const PanelHosts& { return env.hosts; },
  });
  benchLeases = &leases;
  WebViewActions actions(WebViewActions::Environment{.leases = &leases});
  benchActions = &actions;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  pool.unloadAll();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
