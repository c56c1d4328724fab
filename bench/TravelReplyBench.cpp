// The travel chat's streaming row, offscreen: a chunk is appended to an assistant reply of
// 20,000 characters that is still streaming, and the row takes the new text and lays out at
// 700 px (target: under 2 ms per chunk; a streaming reply is plain text, never Markdown).
//
//   build/bench/bench_travel_reply [--benchmark_repetitions=3]
#include "features/travel/TravelMessageBubble.h"
#include "platform/SettingsStore.h"
#include "platform/SystemAppearance.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QLayout>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

class BenchAppearance : public SystemAppearance {
 public:
  bool prefersDark() const override { return false; }
  bool reduceMotion() const override { return false; }
};

void BM_AppendChunkToLongReply(benchmark::State& state) {
  QTemporaryDir folder;
  SettingsStore settings(folder.filePath(QStringLiteral("bench.ini")));
  BenchAppearance appearance;
  ThemeManager theme(settings, appearance, [](const QString&) {});
  const QString line = QStringLiteral("| 高铁 | G79 | 10:00-18:36 | 8时36分 | ¥1,080 |\n");
  QString text;
  while (text.size() < 20000) text += line;
  TravelMessage reply = TravelMessage::make(TravelMessage::Role::assistant, text.left(20000), true);
  QList<TravelMessage> messages{
      TravelMessage::make(TravelMessage::Role::user, QStringLiteral("下周一北京到深圳")), reply};
  TravelMessageBubble row(reply, theme);
  row.resize(700, row.heightForWidth(700));
  row.show();
  QApplication::processEvents();
  for (auto _ : state) {
    // What the service does with a chunk: the list copied, the reply grown, the list published.
    QList<TravelMessage> grown = messages;
    grown.last().text += QStringLiteral("，次日");
    messages = grown;
    row.setMessage(messages.last());
    row.layout()->activate();
    row.resize(700, row.heightForWidth(700));
    benchmark::DoNotOptimize(row.height());
  }
}
BENCHMARK(BM_AppendChunkToLongReply)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
