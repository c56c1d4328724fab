// SettingsWebAdapter::buildSnapshot for the "diagnostics" section and its sorted-key bytes, as
// every refresh tick of a subscribed page builds and compares them: six fields with the three
// permission probes, eight actions, and the serious incidents among the newest 40 of a full
// incident log. The target is under 2 ms per build (real time).
//
//   build/bench/bench_settings_snapshot [--benchmark_repetitions=3]
#include "settings/SettingsTestBed.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_DiagnosticsSnapshot(benchmark::State& state) {
  SettingsRig rig;
  if (!rig.startSettingsRig()) {
    state.SkipWithError("the fake service did not start");
    return;
  }
  for (int i = 0; i < IncidentRecorder::maxEvents; ++i)
    rig.incidents->record(
        QStringLiteral("incident_%1").arg(i),
        i % 3 ? IncidentRecorder::Severity::warn : IncidentRecorder::Severity::error,
        QStringLiteral("bench"), QStringLiteral("c"), QStringLiteral("第 %1 次记录").arg(i));
  qsizetype bytes = 0;
  for (auto _ : state) {
    const QByteArray sorted =
        QJsonDocument(rig.adapter->buildSnapshot(QStringLiteral("diagnostics")))
            .toJson(QJsonDocument::Compact);
    bytes = sorted.size();
    benchmark::DoNotOptimize(sorted.constData());
  }
  state.counters["bytes"] = double(bytes);
  rig.stopSettingsRig();
}
BENCHMARK(BM_DiagnosticsSnapshot)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Settings, logs and incidents go to a temporary HOME, never the user's.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
