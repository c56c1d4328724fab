// The web bridge against the fake service's TLS listener, in a real web view (under Xvfb):
//  - round trip: the page posts auth.request and the grant reaches its receiver (target: median
//    under 5 ms);
//  - warm reload: the host's web view loads its test page again, start to finish (target:
//    median under 150 ms).
//
//   xvfb-run -a build/bench/bench_web_bridge --benchmark_repetitions=3
#include "support/FakeService.h"
#include "web/EmbeddedWebHost.h"
#include "web/WebProfile.h"
#include "web/WebView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

EmbeddedWebHost* benchHost = nullptr;

const QByteArray kPage =
    "<!doctype html><script>window.__n = 0; window.__VELTO_WEB__ = { receive: function () {"
    " window.__n++; } };</script><p>bench</p>";

QVariant eval(WebView* view, const QString& script) {
  QVariant out;
  bool done = false;
  view->evaluate(script, [&](const QVariant& v) {
    out = v;
    done = true;
  });
  QTest::qWaitFor([&] { return done; }, 10000);
  return out;
}

void BM_BridgeRoundTrip(benchmark::State& state) {
  WebView* view = benchHost->webView();
  for (auto _ : state) {
    const int before = eval(view, "window.__n").toInt();
    QElapsedTimer timer;
    timer.start();
    eval(view,
         "window.webkit.messageHandlers.veltoNative.postMessage("
         "JSON.stringify({v: 1, type: 'auth.request', payload: {reason: 'bench'}}))");
    QTest::qWaitFor([&] { return eval(view, "window.__n").toInt() > before; }, 5000);
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(BM_BridgeRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_WarmReload(benchmark::State& state) {
  WebView* view = benchHost->webView();
  for (auto _ : state) {
    bool finished = false;
    auto connection = QObject::connect(view->page(), &QWebEnginePage::loadFinished,
                                       [&](bool) { finished = true; });
    QElapsedTimer timer;
    timer.start();
    view->reloadPage();
    QTest::qWaitFor([&] { return finished; }, 10000);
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
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  FakeService service;
  if (!service.start()) return 3;
  const int port = service.startTls();
  service.on("GET", "/*", FakeReply::raw(200, kPage, "text/html"));
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
          QStringLiteral("--host-resolver-rules=\"MAP *.velto.test 127.0.0.1:%1\" "
                         "--ignore-certificate-errors-spki-list=%2 --disable-gpu")
              .arg(port)
              .arg(FakeService::tlsCertificateSpki())
              .toUtf8());
  EmbeddedWebEnvironment env;
  env.deviceToken = [] { return std::optional<QString>(QStringLiteral("tok")); };
  env.tenantCode = [] { return std::optional<QString>(QStringLiteral("acme")); };
  env.profile = WebProfile::shared(home.path() + QStringLiteral("/web"));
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
