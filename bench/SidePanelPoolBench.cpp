// The side panel's web view pool with real pages of the fake service (under Xvfb):
//  - switch: the shown tab moves between two kept web tabs (target: median under 16 ms, and
//    the counter "reloads" stays 0);
//  - memory: the resident memory of this process and of the web engine's helper processes
//    with three pooled pages loaded (counters in MiB).
//
//   xvfb-run -a build/bench/bench_side_panel_pool --benchmark_repetitions=3
#include "support/FakeService.h"
#include "support/WebEngineRoute.h"
#include "web/WebEngineStartup.h"
#include "web/WebProfile.h"
#include "web/host/H5PanelWebView.h"
#include "web/host/WebView.h"
#include "web/sidepanel/PooledWebViewHost.h"
#include "web/sidepanel/SidePanelTab.h"
#include "web/sidepanel/SidePanelWebViewPool.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

const PanelOwner kOwner = PanelOwner::session(QStringLiteral("bench"));
QList<SidePanelTab> benchTabs;
QList<PooledWebViewHost*> benchHosts;
QStackedLayout* benchStack = nullptr;
SidePanelWebViewPool* benchPool = nullptr;
int benchLoads = 0;

// Resident kilobytes of a process, from /proc.
double residentKiB(const QString& pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble();
  return 0;
}

QString parentOf(const QString& pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return {};
  const QByteArray text = stat.readAll();
  return QString::fromLatin1(text.mid(text.lastIndexOf(')') + 2).split(' ').value(1));
}

// The resident memory of every process descending from this one (the web engine's helpers).
double helpersKiB() {
  const QString self = QString::number(getpid());
  double total = 0;
  for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    if (pid.toInt() <= 0 || pid == self) continue;
    for (QString up = parentOf(pid); !up.isEmpty() && up != QStringLiteral("0");
         up = parentOf(up)) {
      if (up == self) {
        total += residentKiB(pid);
        break;
      }
    }
  }
  return total;
}

void BM_SwitchBetweenKeptTabs(benchmark::State& state) {
  const int loadsBefore = benchLoads;
  int shown = 0;
  for (auto _ : state) {
    shown = 1 - shown;
    QElapsedTimer timer;
    timer.start();
    PooledWebViewHost* host = benchHosts[shown];
    host->update(benchTabs[shown], kOwner, std::nullopt, std::nullopt);
    benchStack->setCurrentWidget(host);
    QCoreApplication::processEvents();
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
  }
  state.counters["reloads"] = benchLoads - loadsBefore;
}
BENCHMARK(BM_SwitchBetweenKeptTabs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

void BM_ThreePooledPagesMemory(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(benchPool->tabSlots().size());
  state.counters["pooled"] = static_cast<double>(benchPool->tabSlots().size());
  state.counters["app_MiB"] = residentKiB(QString::number(getpid())) / 1024;
  state.counters["helpers_MiB"] = helpersKiB() / 1024;
}
BENCHMARK(BM_ThreePooledPagesMemory)->Iterations(1);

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
                            "<!doctype html><meta charset=utf-8><body><h1>tab</h1>"
                            "<p>a pooled page</p></body>",
                            "text/html"));
  if (!routeWebEngineToFakeService(service)) return 4;
  H5PanelEnvironment env;
  QWebEngineProfile* profile = WebProfile::shared(home.path() + QStringLiteral("/web"));
  env.profile = [profile] { return profile; };
  env.apiBase = [] { return QStringLiteral("https://api.velto.test"); };
  env.hosts.ownAppHosts = {QStringLiteral("docs.velto.test")};
  SidePanelWebViewPool pool(env);
  benchPool = &pool;
  // Every tab's view may mount.
  struct MountAll : NoSidePanelPoolStore {
    bool shouldMountWebView(const PanelOwner&, const QString&) override { return true; }
  };
  pool.store().bind(std::make_shared<MountAll>());

  QWidget window;
  window.resize(480, 640);
  benchStack = new QStackedLayout(&window);
  for (int i = 0; i < 3; ++i) {
    SidePanelTab tab;
    tab.id = QStringLiteral("t%1").arg(i);
    tab.kind = SidePanelKind::web;
    tab.url = QStringLiteral("https://docs.velto.test/tab%1").arg(i);
    benchTabs << tab;
    auto* host = new PooledWebViewHost(pool, tab, kOwner);
    benchStack->addWidget(host);
    benchHosts << host;
  }
  window.show();
  for (const SidePanelTab& tab : benchTabs) {
    WebView* view = pool.webView(tab.id);
    if (!view) return 4;
    if (!QTest::qWaitFor(
            [view] { return !view->page()->isLoading() && view->currentURL().isValid(); }, 30000))
      return 5;
    QObject::connect(view->page(), &QWebEnginePage::loadStarted, [] { benchLoads++; });
  }
  QTest::qWait(500);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  pool.unloadAll();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
