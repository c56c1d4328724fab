// SSELineBuffer on one stream of 100,000 event lines ("data: " and a JSON object of about
// 150 bytes with Chinese text, each line ended by a line feed), fed in chunks of random size
// (fixed seed) from 1 byte up to the argument. The chunks are views of the stream, cut before
// the clock starts, so the rate is the buffer's own. The target is at least 1,000,000
// lines/s of append; the runs with parse=1 add the JSON reading of every line for comparison.
//
//   build/bench/bench_sse_line_buffer [--benchmark_repetitions=3]
#include "chat/small/SSELineBuffer.h"

#include <QByteArray>
#include <QList>

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kEventLines = 100'000;

const QByteArray& benchStream() {
  static const QByteArray stream = [] {
    QByteArray bytes;
    for (int i = 0; i < kEventLines; ++i) {
      bytes += R"(data: {"type":"text","session_id":"8f2c1e9a","seq":)" + QByteArray::number(i) +
               R"(,"delta":"第一段：数据分析已经完成，正在整理结果。","done":false})" + "\n";
    }
    return bytes;
  }();
  return stream;
}

QList<QByteArrayView> benchChunks(qsizetype longest) {
  std::mt19937 random(20261216);
  std::uniform_int_distribution<qsizetype> length(1, longest);
  const QByteArray& stream = benchStream();
  QList<QByteArrayView> chunks;
  for (qsizetype at = 0; at < stream.size();) {
    const qsizetype size = std::min(length(random), stream.size() - at);
    chunks.append(QByteArrayView(stream).sliced(at, size));
    at += size;
  }
  return chunks;
}

// Arguments: the longest chunk, and 1 to read every line with parseDataLine as well.
void BM_SSELineBuffer(benchmark::State& state) {
  const QList<QByteArrayView> chunks = benchChunks(state.range(0));
  const bool parse = state.range(1) != 0;
  qsizetype lines = 0;
  for (auto _ : state) {
    SSELineBuffer buffer;
    for (const QByteArrayView chunk : chunks) {
      for (const QByteArray& line : buffer.append(chunk)) {
        lines += !parse ||
                 SSELineBuffer::parseDataLine(line).kind == SSELineBuffer::DataLine::Kind::event;
      }
    }
  }
  if (lines != qsizetype(state.iterations()) * kEventLines) state.SkipWithError("lines lost");
  state.SetItemsProcessed(lines);
  state.counters["lines_per_second"] =
      benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SSELineBuffer)
    ->ArgNames({"longest_chunk", "parse"})
    ->Args({64, 0})
    ->Args({1024, 0})
    ->Args({16384, 0})
    ->Args({1024, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
