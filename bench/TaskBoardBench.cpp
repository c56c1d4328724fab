// The task board and the mascot's swim: a reply of a 500-card board read strictly (target: under
// 10 ms), and one frame of the swim along a window (target: under 0.2 ms a tick).
//
//   build/bench/bench_task_board [--benchmark_repetitions=3]
#include "features/taskboard/PelkoBoard.h"
#include "features/taskboard/PelkoSwim.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

QJsonObject card(int index) {
  return QJsonObject{
      {"taskId", QStringLiteral("pt-%1").arg(index)},
      {"source", index % 3 ? "chat" : "timer"},
      {"status", "done"},
      {"column", "done"},
      {"title", QStringLiteral("汇总第 %1 家门店的销售额").arg(index)},
      {"summary", QStringLiteral("按品类和时段拆分，附同比")},
      {"createdAt", "2026-12-17T09:12:00+08:00"},
      {"finishedAt", "2026-12-17T10:12:00.123+08:00"},
      {"progress", 100},
      {"formFields", QJsonArray{QJsonObject{{"label", "门店"}, {"value", "杭州西湖店"}}}},
      {"boundSkillArgs", QJsonObject{{"城市", "杭州"}, {"天数", "7"}}},
      {"solidify", QJsonObject{{"status", "confirmed"}, {"version", 2}}}};
}

QByteArray boardOf(int cards) {
  QJsonArray today;
  for (int i = 0; i < cards; ++i) today.append(card(i));
  const QJsonObject board{
      {"summary", QJsonObject{{"todo", 0}, {"running", 0}, {"doneToday", cards}, {"routines", 0}}},
      {"columns", QJsonObject{{"todo", QJsonArray{}},
                              {"next", QJsonArray{}},
                              {"running", QJsonArray{}},
                              {"done", QJsonObject{{"today", today}, {"earlier", QJsonArray{}}}}}},
      {"routines", QJsonArray{}}};
  return QJsonDocument(QJsonObject{{"code", 0}, {"data", board}}).toJson(QJsonDocument::Compact);
}

void BM_Decode500CardBoard(benchmark::State& state) {
  const QByteArray body = boardOf(500);
  for (auto _ : state) {
    const auto decoded = PelkoEnvelope::decode(body);
    benchmark::DoNotOptimize(decoded.index());
  }
}
BENCHMARK(BM_Decode500CardBoard)->Unit(benchmark::kMillisecond);

void BM_SwimTick(benchmark::State& state) {
  PelkoSwim swim;
  swim.takeTarget(QRectF(300, 200, 1200, 700), 42, false, 1);
  double now = 1;
  for (auto _ : state) {
    now += 0.033;
    benchmark::DoNotOptimize(swim.tick(now));
  }
}
BENCHMARK(BM_SwimTick)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
