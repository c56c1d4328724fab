// HistoryParse::page on a 1,000-row history page: 500 questions and 500 answers, each answer
// with a data-query note and an activity log of text, thinking and two tool calls (one of them
// mid-sentence), every row with its time. This is the work the fetch does off the main thread
// for each page; the target is under 20 ms per page.
//
//   build/bench/bench_history_parse [--benchmark_repetitions=3]
#include "chat/sessions/HistoryParse.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

QJsonArray historyBenchRows(int pairs) {
  QJsonArray rows;
  for (int i = pairs - 1; i >= 0; --i) {
    const QString minute = QStringLiteral("2025-03-01T10:%1:").arg(i % 60, 2, 10, QLatin1Char('0'));
    const QJsonObject tool{{"type", "tool_call"},
                           {"tool_id", QStringLiteral("t-%1").arg(i)},
                           {"tool_name", "read_file"},
                           {"tool_input", QJsonObject{{"path", "docs/报告.md"}, {"limit", 200}}},
                           {"tool_result", QString(200, QLatin1Char('r'))},
                           {"status", "completed"},
                           {"display_summary", "读取 docs/报告.md"},
                           {"started_at_ms", 1'740'000'000'000.0 + i},
                           {"duration_ms", 1200}};
    const QJsonArray steps{QJsonObject{{"type", "thinking"}, {"content", "先看看文件里写了什么"}},
                           QJsonObject{{"type", "text"}, {"content", "我先读一下"}},
                           tool,
                           QJsonObject{{"type", "text"}, {"content", "文件内容。下面是总结：\n"}},
                           tool,
                           QJsonObject{{"type", "text"}, {"content", QString(400, QChar(0x5b57))}}};
    rows.append(QJsonObject{
        {"msg_id", QStringLiteral("answer-%1").arg(i)},
        {"role", "assistant"},
        {"content", QString(400, QChar(0x5b57))},
        {"created_at", minute + QStringLiteral("42.125Z")},
        {"model", "model-x"},
        {"rating", 1},
        {"meta", QJsonObject{{"cdo_result_tier", "non_preset"},
                             {"query_provenances",
                              QJsonArray{QJsonObject{{"caption", "销售额"}, {"row_count", 12}}}}}},
        {"thinking_steps", steps}});
    rows.append(QJsonObject{{"msg_id", QStringLiteral("question-%1").arg(i)},
                            {"role", "user"},
                            {"content", QStringLiteral("请帮我总结第 %1 份报告").arg(i)},
                            {"created_at", minute + QStringLiteral("00+08:00")}});
  }
  return rows;
}

// The rows as the fetch holds them: read from the reply's JSON text, not built in memory (Qt
// stores parsed keys in another form than inserted ones, and lookups cost accordingly).
QByteArray historyBenchBody(int rowCount) {
  return QJsonDocument(historyBenchRows(rowCount / 2)).toJson(QJsonDocument::Compact);
}

void BM_HistoryParsePage(benchmark::State& state) {
  const QJsonArray rows =
      QJsonDocument::fromJson(historyBenchBody(static_cast<int>(state.range(0)))).array();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (auto _ : state) benchmark::DoNotOptimize(HistoryParse::page(rows, now));
  state.SetItemsProcessed(state.iterations() * rows.size());
}
BENCHMARK(BM_HistoryParsePage)->Arg(1000)->Unit(benchmark::kMillisecond);

// The whole work of a reply off the main thread: the body's JSON read, then the rows parsed.
void BM_HistoryParseBody(benchmark::State& state) {
  const QByteArray body = historyBenchBody(static_cast<int>(state.range(0)));
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (auto _ : state)
    benchmark::DoNotOptimize(HistoryParse::page(QJsonDocument::fromJson(body).array(), now));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["body_bytes"] = double(body.size());
}
BENCHMARK(BM_HistoryParseBody)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
