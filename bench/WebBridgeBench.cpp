// The web bridge against the fake service's TLS listener, in a real web view (under Xvfb):
//  - round trip: the page posts auth.request and the grant reaches its receiver (target: median
//    under 5 ms);
//  - warm reload: the host's web view loads its test page again, start to finish (target:
//    median under 150 ms).
//
//   xvfb-run -a build/bench/bench_web_bridge --benchmark_repetitions=3
#include "support/FakeService.h"
#include "support/WebEngineRoute.h"
#include "web/WebEngineStartup.h"
#include "web/WebProfile.h"
#include "web/host/EmbeddedWebHost.h"
#include "web/host/WebView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

EmbeddedWebHost* benchHost = nullptr;

// The page times the round trip itself, from its post to the grant reaching its receiver.
const QByteArray kPage =
    "<!doctype html><script>window.__rt = []; window.__t0 = 0; window.__VELTO_WEB__ = {"
    " receive: function () { if (window.__t0) { window.__rt.push(performance.now() -"
    " window.__t0); window.__t0 = 0; } } };</script><p>bench</p>";

// Waits in an event loop: a polling wait sleeps between its checks, and the bridge's hops are
// events of this thread.
QVariant eval(WebView* view, const QString& script) {
  QVariant out;
  QEventLoop loop;
  view->evaluate(script, [&](const QVariant& v) {
    out = v;
    loop.quit();
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  return out;
}

void BM_BridgeRoundTrip(benchmark::State& state) {
  WebView* view = benchHost->webView();
  eval(view, "window.__rt = []");
  int done = 0;
  for (auto _ : state) {
    QEventLoop loop;
    // Logged once the grant's script has run in the page.
    auto connection = QObject::connect(benchHost, &EmbeddedWebHost::logged, &loop,
                                       [&](const QString&, const QString& line) {
                                         if (line.contains(QStringLiteral("auth.grant")))
                                           loop.quit();
                                       });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    view->evaluate(
        "window.__t0 = performance.now(); window.webkit.messageHandlers.veltoNative.postMessage("
        "JSON.stringify({v: 1, type: 'auth.request', payload: {reason: 'bench'}}))",
        {});
    loop.exec();
    QObject::disconnect(connection);
    const double ms = eval(view, QStringLiteral("window.__rt[%1]").arg(done++)).toDouble();
    state.SetIterationTime(ms / 1e3);
  }
}
BENCHMARK(BM_BridgeRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_WarmReload(benchmark::State& state) {
  WebView* view = benchHost->webView();
  for (auto _ : state) {
    QEventLoop loop;
    auto connection =
        QObject::connect(view->page(), &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    view->reloadPage();
    loop.exec();
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    QObject::disconnect(connection);
  }
}
BENCHMARK(BM_WarmReload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  WebEngineStartup::prepare();
  QApplication app(argc, argv);
  FakeService service;
  if (!service.start()) return 3;
  service.on("GET", "/*", FakeReply::raw(200, kPage, "text/html"));
  if (!routeWebEngineToFakeService(service)) return 4;
  EmbeddedWebEnvironment env;
  env.deviceToken = [] { return std::optional<QString>(QStringLiteral("tok")); };
  env.tenantCode = [] { return std::optional<QString>(QStringLiteral("acme")); };
  env.profile = [path = home.path() + QStringLiteral("/web")] { return WebProfile::shared(path); };
  EmbeddedWebHost host(
      EmbeddedWebSite::design([] { return std::optional<QUrl>(QUrl("https://design.velto.test")); },
                              [] { return false; }),
      env);
  bool loaded = false;
  QObject::connect(&host, &EmbeddedWebHost::logged, [&](const QString&, const QString& line) {
    if (line.startsWith(QStringLiteral("首屏计时"))) loaded = true;
  });
  host.ensureWebView();
  if (!QTest::qWaitFor([&] { return loaded; }, 30000)) return 4;
  benchHost = &host;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
