// StreamApplier::handleSSEEvent for the "chunk" events of one reply in the shown
// session: 100,000 chunks of 8 characters each (a clause of seven and a comma, so every chunk
// releases text into the reply's text block), with the assembly's publishing included. The
// engine's delays run on a manual clock (DelayedSteps) that moves 1 ms after every `rate`
// events, so the reply streams for 100,000 / rate simulated milliseconds. The target is at
// least 200,000 events/s (items_per_second, wall-clock time). The counters show that the shown
// list is written once per publishing interval whatever the event rate: `publishes` against
// `simulated_ms / 33`.
//
//
// BM_ChatStreamFiftyMegabytes feeds one reply of 50 MB of chunks (12,800 of 4,096 bytes), as
// a runaway stream would, then leaves the conversation. Counters: the process's PSS before
// (pss_start_mb), at its highest while streaming (pss_peak_mb) and once the conversation was
// left and its cache written (pss_settled_mb), the longest single event on the main thread
// (longest_event_ms), the reply's text as kept (text_chars, at most the cap) and the session
// file's size (cache_file_mb, under its 8 MiB cap).
//
//   build/bench/bench_chat_stream [--benchmark_repetitions=3]
//   build/bench/bench_chat_stream --benchmark_filter=FiftyMegabytes
//
// BM_CardBookKeepRound and BM_CardBookWrite take the account's book of card decisions and kept
// rounds at its bound: 100 sessions of kept tool results (3,000 Chinese characters each, about
// 1 MiB in all) and 2,000 decisions. The first is what a finished reply costs the window's
// thread: keepRound of a new tool result (the bound's trim included, the write handed to the
// book's worker); the target is under 1 ms. The second also waits for the worker's write of the
// whole book (JSON and an atomic replace with flush), which never runs on the window's thread;
// `file_bytes` is the book's size on disk.
//
//   build/bench/bench_chat_stream --benchmark_filter=CardBook
#include "chat/engine/CardOutcomes.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/MessageIdSource.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/SessionCacheStore.h"
#include "chat/engine/StreamTransfer.h"
#include "chat/engine/WebSocketChatService.h"
#include "core/ConfigManager.h"
#include "platform/ProcessMemory.h"
#include "support/ClientRig.h"
#include "support/DelayedSteps.h"
#include "support/StreamGate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int chatStreamEvents = 100'000;

// The reply's id the bench's turn takes.
class BenchMessageIds : public MessageIdSource {
 public:
  QString nextMessageId() override { return QStringLiteral("m1"); }
};

// An engine whose shown session "s1" has sent the user's turn "m1": its memory answered, its
// stream held open by the fake service with nothing in it yet. Null when the turn did not go out.
std::unique_ptr<WebSocketChatService> chatStreamEngine(ClientRig& rig, DelayedSteps& steps,
                                                       BenchMessageIds& ids) {
  auto engine = std::make_unique<WebSocketChatService>(ChatEngineEnvironment{
      .config = *rig.config,
      .endpoint = *rig.client,
      .settings = *rig.settings,
      .deviceToken = [] { return std::optional<QString>(QStringLiteral("bench-token")); },
      .clock = rig.clock,
      .schedule = steps.scheduler(),
      .supportFolder = rig.folder.filePath(QStringLiteral("support")),
      .messageIds = &ids,
  });
  const QString session = QStringLiteral("s1");
  engineSteps(*engine).setCurrentSessionId(session);
  engine->sendToServerAgent(QStringLiteral("你好"), {}, false);
  QDeadlineTimer deadline(std::chrono::seconds(10));
  const auto sent = [&] {
    const SessionStream* record = engineRecords(*engine).rounds.stream(session);
    return record && record->transfer;
  };
  while (!sent() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (!sent()) return nullptr;
  return engine;
}

// The fake service started with the turn's memory answered and its stream held open; none when
// it did not start.
std::shared_ptr<StreamGate> holdTurnsAtTheService(ClientRig& rig) {
  if (!rig.startRig()) return nullptr;
  rig.makeClient();
  auto held = std::make_shared<StreamGate>();
  rig.fake.on("POST", QStringLiteral("/api/user/memory/get"), FakeReply::envelope(QJsonObject()));
  rig.fake.on("POST", QStringLiteral("/api/native/chat/events"),
              FakeReply::stream({": held\n\n"}).gatedBy(held));
  return held;
}

void BM_ChatStreamChunks(benchmark::State& state) {
  const int rate = int(state.range(0));  // events per simulated millisecond
  ClientRig rig;
  const std::shared_ptr<StreamGate> held = holdTurnsAtTheService(rig);
  if (!held) {
    state.SkipWithError("the fake service did not start");
    return;
  }
  BenchMessageIds ids;
  const QJsonObject chunk{{"type", "chunk"}, {"content", QStringLiteral("今天的天气很好，")}};
  const QString session = QStringLiteral("s1");
  const QString reply = QStringLiteral("m1");
  double publishes = 0;
  double simulatedMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DelayedSteps steps(rig.clock);
    auto engine = chatStreamEngine(rig, steps, ids);
    if (!engine) {
      state.SkipWithError("the turn did not go out");
      break;
    }
    int written = 0;
    QObject::connect(engine.get(), &WebSocketChatService::messagesChanged, [&] { ++written; });
    const qint64 start = rig.clock.nowMSecsSinceEpoch();
    state.ResumeTiming();
    for (int i = 1; i <= chatStreamEvents; ++i) {
      engineInside(*engine).stream.handleSSEEvent(chunk, reply, session);
      if (i % rate == 0) steps.advance(std::chrono::milliseconds(1));
      // The transport notes the bytes as they come; here the chunks skip it, so the bench
      // notes them each simulated second, or the turn's idle watchdog would ask the service.
      if (i % (rate * 1000) == 0) roundKeeperOf(*engine).noteStreamBytes(session);
    }
    state.PauseTiming();
    publishes = written;
    simulatedMs = double(rig.clock.nowMSecsSinceEpoch() - start);
    steps.advance(ChatEngineTimings::publishDelay);  // the last text lands
    if (engine->messages().at(1).text.size() != chatStreamEvents * 8) {
      state.SkipWithError("the reply text is not complete");
    }
    engine.reset();
    state.ResumeTiming();
  }
  held->close();
  state.SetItemsProcessed(state.iterations() * chatStreamEvents);
  state.counters["publishes"] = publishes;
  state.counters["simulated_ms"] = simulatedMs;
  state.counters["simulated_ms_per_33"] =
      simulatedMs / double(ChatEngineTimings::publishDelay.count());
}
BENCHMARK(BM_ChatStreamChunks)
    ->Arg(1)
    ->Arg(4)
    ->Arg(32)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

double pssMegabytes() {
  const std::optional<ProcessMemory> memory = ProcessMemory::ofSelf();
  return memory ? double(memory->pssKiB) / 1024.0 : 0.0;
}

void BM_ChatStreamFiftyMegabytes(benchmark::State& state) {
  constexpr int chunkBytes = 4096;
  constexpr int chunks = 50 * 1024 * 1024 / chunkBytes;
  const QJsonObject chunk{{"type", "chunk"}, {"content", QString(chunkBytes, u'x')}};
  const QString session = QStringLiteral("s1");
  const QString reply = QStringLiteral("m1");
  ClientRig rig;
  const std::shared_ptr<StreamGate> held = holdTurnsAtTheService(rig);
  if (!held) return state.SkipWithError("the fake service did not start");
  BenchMessageIds ids;
  double startMb = 0, peakMb = 0, settledMb = 0, longestMs = 0, textChars = 0, fileMb = 0;
  for (auto _ : state) {
    DelayedSteps steps(rig.clock);
    auto engine = chatStreamEngine(rig, steps, ids);
    if (!engine) {
      state.SkipWithError("the turn did not go out");
      break;
    }
    startMb = pssMegabytes();
    peakMb = startMb;
    QElapsedTimer event;
    for (int i = 1; i <= chunks; ++i) {
      event.start();
      engineInside(*engine).stream.handleSSEEvent(chunk, reply, session);
      if (i % 8 == 0) steps.advance(std::chrono::milliseconds(1));
      longestMs = std::max(longestMs, double(event.nsecsElapsed()) / 1e6);
      if (i % 256 == 0) peakMb = std::max(peakMb, pssMegabytes());
    }
    event.start();
    engineInside(*engine).stream.handleSSEEvent(QJsonObject{{"type", "done"}}, reply, session);
    steps.advance(ChatEngineTimings::publishDelay);
    longestMs = std::max(longestMs, double(event.nsecsElapsed()) / 1e6);
    peakMb = std::max(peakMb, pssMegabytes());
    textChars = double(engine->messages().at(1).text.size());
    engine->saveCache(session);
    engineSteps(*engine).setCurrentSessionId(QStringLiteral("s2"));
    engineSteps(*engine).setMessages({});
    engine->cacheStore().waitForIdle(60'000);
    QCoreApplication::processEvents();
    settledMb = pssMegabytes();
    fileMb = double(QFileInfo(engine->cacheStore().messagesFile(session)).size()) / 1048576.0;
    engine.reset();
  }
  held->close();
  state.counters["pss_start_mb"] = startMb;
  state.counters["pss_peak_mb"] = peakMb;
  state.counters["pss_settled_mb"] = settledMb;
  state.counters["longest_event_ms"] = longestMs;
  state.counters["text_chars"] = textChars;
  state.counters["cache_file_mb"] = fileMb;
}
BENCHMARK(BM_ChatStreamFiftyMegabytes)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int cardBookDecisions = 2'000;

ChatMessage cardBookReply(const QString& toolId) {
  ThinkingStep step;
  step.toolId = toolId;
  step.toolResult = QString(3000, QChar(0x5199));
  step.status = StepStatus::completed;
  ChatMessage reply;
  reply.role = ChatMessage::Role::assistant;
  reply.contentBlocks = {ContentBlock::makeTool(step)};
  return reply;
}

// A book at its bound for a signed-in account of the rig.
void fillCardBook(CardOutcomes& book) {
  for (int i = 0; i < cardBookDecisions; ++i)
    book.setConfirm(
        CardOutcomes::confirmKey(QStringLiteral("s%1").arg(i % 100), QStringLiteral("h%1").arg(i),
                                 QStringLiteral("f%1").arg(i)),
        {.state = CardOutcomes::Confirm::State::succeeded, .message = QStringLiteral("已发送")});
  for (int i = 0; i < 200; ++i)
    book.keepRound(QStringLiteral("s%1").arg(i % CardOutcomes::keptRoundSessions),
                   cardBookReply(QStringLiteral("fill-%1").arg(i)));
  book.waitForWrites();
}

void runCardBook(benchmark::State& state, bool waitForTheWrite) {
  ClientRig rig;
  if (!rig.startRig()) {
    state.SkipWithError("no rig");
    return;
  }
  rig.config->setUserUnionId(QStringLiteral("ou-bench"));
  rig.config->setTenantCode(QStringLiteral("team-bench"));
  CardOutcomes book(rig.folder.filePath(QStringLiteral("support")), rig.config.get());
  fillCardBook(book);
  int round = 0;
  for (auto _ : state) {
    book.keepRound(QStringLiteral("s%1").arg(round % CardOutcomes::keptRoundSessions),
                   cardBookReply(QStringLiteral("bench-%1").arg(round)));
    ++round;
    if (waitForTheWrite) book.waitForWrites();
  }
  book.waitForWrites();
  state.counters["file_bytes"] = double(QFileInfo(book.owner()).size());
}

void BM_CardBookKeepRound(benchmark::State& state) {
  runCardBook(state, false);
}
BENCHMARK(BM_CardBookKeepRound)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_CardBookWrite(benchmark::State& state) {
  runCardBook(state, true);
}
BENCHMARK(BM_CardBookWrite)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The engine's caches and any log line go to a temporary HOME, never the user's.
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_STATE_HOME", (home.path() + QStringLiteral("/state")).toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
