// The chat message list, offscreen at 900 × 700 with a cold render cache:
//  - open: a session of 5,000 messages is handed to a new list, laid out and its first screen
//    painted (target: under 100 ms);
//  - scroll: wheel steps of 120 px from the newest end upward through rows never built before,
//    each step laid out and painted, with the event loop's idle time between steps (target:
//    every frame under 16 ms; max_frame_ms, and max_cpu_ms for the main thread's own time);
//  - stream: a reply of 2,000 chunks grows by 200 chunks a second, published to the list at
//    30 Hz as the engine's assembly does, with the list pinned (target: at most 0.1 core,
//    cpu_cores; frames_per_s counts the frames the window composed; frame_cpu_ms_start and
//    _end, the main thread's time per frame over the first and the last fifth of the reply,
//    the end within 1.5 times the start).
//
//   build/bench/bench_chat_list [--benchmark_repetitions=3]
#include "ChatBenchConversation.h"
#include "chat/engine/ToolDisplay.h"
#include "chat/list/ChatMessageListView.h"
#include "chat/list/ChatScrollState.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/ui/ChatRowContext.h"
#include "platform/SettingsStore.h"
#include "platform/SystemAppearance.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace {

class BenchAppearance : public SystemAppearance {
 public:
  bool prefersDark() const override { return false; }
  bool reduceMotion() const override { return false; }
};

struct Bed {
  Bed() {
    settings = std::make_unique<SettingsStore>(folder.filePath(QStringLiteral("bench.ini")));
    theme = std::make_unique<ThemeManager>(*settings, appearance, [](const QString&) {});
    context = std::make_unique<ChatRowContext>(ChatRowContext{
        .theme = *theme,
        .appearance = appearance,
        .renderCache = cache,
        .toolDisplay = [](const QString&) { return ToolDisplay::fallback(); },
        // As in the app: a reply past the long-text limits folds behind its preview.
        .openLongTextReader = [](const QString&) {},
    });
    list = std::make_unique<ChatMessageListView>(state, *context, parts);
    list->resize(900, 700);
    list->show();
  }
  void drain() {
    QCoreApplication::processEvents();
    list->settle();
  }

  QTemporaryDir folder;
  BenchAppearance appearance;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<ThemeManager> theme;
  MarkdownRenderCache cache;
  std::unique_ptr<ChatRowContext> context;
  ChatRowParts parts;
  ChatScrollState state;
  std::unique_ptr<ChatMessageListView> list;
};

void BM_OpenSession(benchmark::State& state) {
  const QList<ChatMessage> messages = ChatBench::conversation(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto bed = std::make_unique<Bed>();
    bed->drain();
    state.ResumeTiming();
    bed->list->setContent({.messages = messages, .sessionId = QStringLiteral("s1")});
    bed->list->viewport()->repaint();
    state.PauseTiming();
    if (bed->list->scrollOffset() != bed->list->maxScrollOffset())
      state.SkipWithError("the list did not open at its newest end");
    bed.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenSession)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ScrollFrame(benchmark::State& state) {
  Bed bed;
  bed.list->setContent(
      {.messages = ChatBench::conversation(5000), .sessionId = QStringLiteral("s1")});
  bed.drain();
  QWidget* viewport = bed.list->viewport();
  const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
  std::vector<double> frames;
  std::vector<double> cpuFrames;
  QElapsedTimer frame;
  for (auto _ : state) {
    const double cpuStart = ChatBench::threadCpuMs();
    frame.start();
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    viewport->repaint();
    frames.push_back(frame.nsecsElapsed() / 1e6);
    cpuFrames.push_back(ChatBench::threadCpuMs() - cpuStart);
    // The idle time between two frames, in which the list builds rows ahead.
    QCoreApplication::processEvents();
    if (bed.list->scrollOffset() == 0) {
      state.PauseTiming();
      bed.list->scrollToNewest();
      state.ResumeTiming();
    }
  }
  std::sort(frames.begin(), frames.end());
  state.counters["p50_frame_ms"] = frames[frames.size() / 2];
  state.counters["p99_frame_ms"] = frames[frames.size() * 99 / 100];
  state.counters["max_frame_ms"] = frames.back();
  std::sort(cpuFrames.begin(), cpuFrames.end());
  state.counters["p99_cpu_ms"] = cpuFrames[cpuFrames.size() * 99 / 100];
  state.counters["max_cpu_ms"] = cpuFrames.back();
  state.counters["frames_over_16ms"] =
      double(std::count_if(frames.begin(), frames.end(), [](double ms) { return ms >= 16; }));
}
BENCHMARK(BM_ScrollFrame)->Unit(benchmark::kMillisecond)->Iterations(600);

// Counts the frames the list's window composes: one update request per painted frame,
// however many of its widgets changed in it.
class FrameCounter : public QObject {
 public:
  int frames = 0;
  // The main thread's CPU time at each frame: what one frame cost, ticks and publishing included.
  std::vector<double> cpuAt;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) {
      ++frames;
      cpuAt.push_back(ChatBench::threadCpuMs());
    }
    return false;
  }
  // The mean CPU time per frame over the frames in [from, to) of the run, as fractions.
  double meanFrameMs(double from, double to) const {
    const size_t a = size_t(double(cpuAt.size() - 1) * from);
    const size_t b = size_t(double(cpuAt.size() - 1) * to);
    return b > a ? (cpuAt[b] - cpuAt[a]) / double(b - a) : 0;
  }
};

void BM_StreamingReply(benchmark::State& state) {
  for (auto _ : state) {
    Bed bed;
    QList<ChatMessage> messages = ChatBench::conversation(5000);
    messages.append(ChatMessage::make(QStringLiteral("u"), ChatMessage::Role::user,
                                      QStringLiteral("写一份总结"), false));
    ChatMessage reply =
        ChatMessage::make(QStringLiteral("r"), ChatMessage::Role::assistant, {}, true);
    reply.contentBlocks.append(ContentBlock::makeText({}));
    messages.append(reply);
    bed.list->setContent({.messages = messages, .sessionId = QStringLiteral("s1")});
    bed.drain();
    FrameCounter counter;
    bed.list->window()->installEventFilter(&counter);

    int chunks = 0;
    QTimer producer;  // 200 chunks a second
    producer.setTimerType(Qt::PreciseTimer);
    QElapsedTimer wall;
    QObject::connect(&producer, &QTimer::timeout, [&] {
      // Every chunk that is due by now, so a late timer still delivers 200 a second.
      ChatMessage& last = messages.last();
      while (chunks < wall.elapsed() / 5 && chunks < int(state.range(0))) {
        const QString chunk =
            chunks % 40 == 39 ? QStringLiteral("\n\n") : QStringLiteral("数据显示，");
        last.contentBlocks.last().text += chunk;
        last.text += chunk;
        ++chunks;
      }
    });
    QTimer publisher;  // the assembly's 30 Hz
    QObject::connect(&publisher, &QTimer::timeout, [&] {
      bed.list->setContent({.messages = messages, .sessionId = QStringLiteral("s1")});
    });
    const std::clock_t cpuStart = std::clock();
    wall.start();
    producer.start(5);
    publisher.start(33);
    // An event loop that sleeps between events, as the app's does: processEvents with a time
    // limit never waits, and its spinning was counted as the list's work.
    QEventLoop loop;
    const int total = int(state.range(0));
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
      if (chunks >= total) loop.quit();
    });
    done.start(20);
    loop.exec();
    producer.stop();
    publisher.stop();
    const double cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double wallSeconds = wall.elapsed() / 1000.0;
    state.counters["cpu_cores"] = cpuSeconds / wallSeconds;
    state.counters["frames_per_s"] = counter.frames / wallSeconds;
    // The first and the last fifth of the reply: a frame should not cost more as it grows.
    state.counters["frame_cpu_ms_start"] = counter.meanFrameMs(0, 0.2);
    state.counters["frame_cpu_ms_end"] = counter.meanFrameMs(0.8, 1);
    state.counters["chunks_per_s"] = chunks / wallSeconds;
    bed.list->settle();
    if (bed.list->scrollOffset() != bed.list->maxScrollOffset())
      state.SkipWithError("the list did not stay pinned");
  }
}
BENCHMARK(BM_StreamingReply)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
