// The side panel's per-mutation costs: SidePanelCacheStore::update rewrites the tenant's whole
// bucket after every change (target under 1 ms with 50 owners of 8 tabs), the turn
// builders read the capability element of a session from a background thread while the main
// thread replaces the mirror, and one activation through the store (bucket, mirror, the pool's
// keep set and the registry's turn) with 50 owners of 8 tabs.
//
//   build/bench/bench_side_panel [--benchmark_repetitions=5]
//
// HOME and the settings file live in a temporary folder under VELTO_BENCH_DIR (default: the
// system's temporary folder), so the capability element's log lines stay there.
#include "platform/SettingsStore.h"
#include "web/host/PanelOwner.h"
#include "web/sidepanel/SidePanelCacheStore.h"
#include "web/sidepanel/SidePanelCapsMirror.h"
#include "web/sidepanel/SidePanelProtocol.h"
#include "web/sidepanel/SidePanelState.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

constexpr int kBenchOwners = 50;
constexpr int kBenchTabsPerOwner = 8;

QTemporaryDir& benchFolder() {
  static QTemporaryDir folder(qEnvironmentVariable("VELTO_BENCH_DIR", QDir::tempPath()) +
                              QStringLiteral("/velto-bench-sidepanel-XXXXXX"));
  return folder;
}

SidePanelState benchState(int owner, int generation) {
  SidePanelState state;
  for (int t = 0; t < kBenchTabsPerOwner; ++t) {
    SidePanelTab tab;
    tab.id = QStringLiteral("t%1").arg(owner * 100 + t);
    tab.kind = t % 4 == 0   ? SidePanelKind::file
               : t % 4 == 1 ? SidePanelKind::report
                            : SidePanelKind::web;
    tab.key = SidePanelKinds::rawValue(tab.kind) + QStringLiteral(":%1-%2").arg(owner).arg(t);
    tab.url = tab.kind == SidePanelKind::file
                  ? QStringLiteral("/home/user/项目/季度报告-%1.docx").arg(t)
                  : QStringLiteral("https://docs.velto.cn/d/%1/%2?v=%3")
                        .arg(owner)
                        .arg(t)
                        .arg(generation);
    tab.title = QStringLiteral("第 %1 页：经营数据分析").arg(t);
    tab.isolated = t == 7;
    state.tabs.append(tab);
  }
  state.activeId = state.tabs[generation % kBenchTabsPerOwner].id;
  state.visible = true;
  return state;
}

QHash<PanelOwner, SidePanelState> benchStates(int generation) {
  QHash<PanelOwner, SidePanelState> states;
  for (int o = 0; o < kBenchOwners; ++o)
    states.insert(PanelOwner::session(QStringLiteral("session-%1").arg(o)),
                  benchState(o, generation));
  return states;
}

void BM_SidePanelCacheStoreUpdate(benchmark::State& state) {
  SettingsStore settings(benchFolder().filePath(QStringLiteral("settings.ini")));
  SidePanelCacheStore store = SidePanelCacheStore::load(QStringLiteral("acme"), settings);
  for (int o = 0; o < kBenchOwners; ++o)
    store.update(QStringLiteral("s:session-%1").arg(o), benchState(o, 0));
  int generation = 1;
  for (auto _ : state) {
    const int owner = generation % kBenchOwners;
    store.update(QStringLiteral("s:session-%1").arg(owner), benchState(owner, generation));
    ++generation;
  }
  state.counters["bucket_bytes"] =
      double(settings.value(QStringLiteral("sidePanel.acme")).toByteArray().size());
}
BENCHMARK(BM_SidePanelCacheStoreUpdate)->Unit(benchmark::kMicrosecond);

void BM_CapabilityReportFromBackgroundThread(benchmark::State& state) {
  PanelHosts hosts;
  hosts.ownAppHosts = {QStringLiteral("docs.velto.cn")};
  SidePanelCapsMirror mirror(hosts, [] { return QStringLiteral("https://api.velto.cn"); });
  mirror.update(benchStates(0));
  std::atomic<bool> stop{false};
  // Stands in for the main thread: the store replaces the copy after each change, while the
  // benchmark thread reads as a request builder does.
  std::thread writer([&] {
    int generation = 1;
    while (!stop.load(std::memory_order_relaxed)) mirror.update(benchStates(generation++));
  });
  const QJsonArray names = QJsonArray::fromStringList({QStringLiteral("office_editor")});
  int i = 0;
  for (auto _ : state) {
    const QJsonArray caps = SidePanelProtocol::capabilityReport(
        names, QStringLiteral("session-%1").arg(i++ % kBenchOwners), mirror, true);
    benchmark::DoNotOptimize(caps);
  }
  stop = true;
  writer.join();
}
BENCHMARK(BM_CapabilityReportFromBackgroundThread)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SidePanelStoreActivate(benchmark::State& state) {
  SettingsStore settings(benchFolder().filePath(QStringLiteral("store.ini")));
  PanelHosts hosts;
  hosts.ownAppHosts = {QStringLiteral("docs.velto.cn")};
  SidePanelCapsMirror mirror(hosts, [] { return QStringLiteral("https://api.velto.cn"); });
  QString current = QStringLiteral("session-0");
  SidePanelStore store({settings, [] { return QString("acme"); },
                        [&] { return std::optional(current); },
                        [] { return std::optional<QString>(); }, &mirror, nullptr, true});
  qsizetype kept = 0;
  // The pool only counts the pages it is told to keep.
  struct KeptCount : NoSidePanelPooledPages {
    explicit KeptCount(qsizetype& kept) : kept(kept) {}
    void syncPool(const QSet<QString>& keep, const QSet<QString>&) override { kept = keep.size(); }
    qsizetype& kept;
  };
  store.pool().bind(std::make_shared<KeptCount>(kept));
  QList<QPair<PanelOwner, QString>> tabs;
  for (int o = 0; o < kBenchOwners; ++o) {
    const PanelOwner owner = PanelOwner::session(QStringLiteral("session-%1").arg(o));
    for (int t = 0; t < kBenchTabsPerOwner; ++t)
      tabs.append(
          {owner, *store.openWebTab(
                      owner, QUrl(QStringLiteral("https://docs.velto.cn/d/%1/%2").arg(o).arg(t)))});
  }
  QCoreApplication::processEvents();
  int i = 0;
  for (auto _ : state) {
    const auto& [owner, tabId] = tabs[(i++ * 7) % tabs.size()];
    store.activate(owner, tabId);
    QCoreApplication::processEvents();
  }
  state.counters["kept"] = double(kept);
}
BENCHMARK(BM_SidePanelStoreActivate)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!benchFolder().isValid()) return 2;
  qputenv("HOME", benchFolder().path().toUtf8());
  qputenv("XDG_STATE_HOME", (benchFolder().path() + QStringLiteral("/state")).toUtf8());
  qputenv("XDG_CONFIG_HOME", (benchFolder().path() + QStringLiteral("/config")).toUtf8());
  // The logger's upload thread runs a Qt event loop.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
