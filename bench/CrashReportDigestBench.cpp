// The digest of one system crash report of about 2 MB (90 threads of 120 frames each, the
// crashing one first), as the start-up scan reads it. The target is under 50 ms a report.
//
//   build/bench/bench_crash_report_digest [--benchmark_repetitions=3]
#include "diagnostics/CrashReportDigest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

const QByteArray& benchReport() {
  static const QByteArray report = [] {
    QJsonArray frames;
    for (int i = 0; i < 120; ++i)
      frames.append(QJsonObject{{"imageIndex", i % 4},
                                {"imageOffset", 1000 + i},
                                {"symbol", QStringLiteral("Velto::someFunction%1()").arg(i)},
                                {"symbolLocation", i}});
    QJsonArray threads;
    for (int i = 0; i < 90; ++i) threads.append(QJsonObject{{"frames", frames}});
    QJsonArray images;
    for (int i = 0; i < 4; ++i)
      images.append(QJsonObject{{"name", QStringLiteral("image%1").arg(i)},
                                {"uuid", "5C3A"},
                                {"base", 4294967296LL * (i + 1)},
                                {"arch", "x86_64"},
                                {"path", "/Applications/Velto.app"}});
    const QJsonObject header{{"incident_id", "I"}, {"app_version", "1.0.0"}};
    const QJsonObject body{{"threads", threads}, {"usedImages", images}};
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n' +
           QJsonDocument(body).toJson(QJsonDocument::Indented);
  }();
  return report;
}

void BM_CrashReportDigest(benchmark::State& state) {
  const QByteArray& report = benchReport();
  for (auto _ : state) benchmark::DoNotOptimize(CrashReportDigest::digest(report));
  state.counters["report_bytes"] = double(report.size());
}
BENCHMARK(BM_CrashReportDigest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
