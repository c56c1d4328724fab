// The account's book of card decisions and kept rounds at its bound: 100 sessions of kept tool
// results (3,000 Chinese characters each, about 1 MiB in all) and 2,000 decisions.
//
// BM_CardBookKeepRound is what a finished reply costs the window's thread: keepRound of a new
// tool result (the bound's trim included, the write handed to the book's worker). The target is
// under 1 ms. BM_CardBookWrite also waits for the worker's write of the whole book (JSON and an
// atomic replace with flush), which no longer runs on the window's thread; `file_bytes` is the
// book's size on disk.
//
//   build/bench/bench_card_book [--benchmark_repetitions=3]
#include "chat/engine/CardOutcomes.h"
#include "chat/engine/ChatMessage.h"
#include "chat/engine/ContentBlock.h"
#include "core/ConfigManager.h"
#include "support/ClientRig.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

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
        CardOutcomes::confirmKey(QStringLiteral("s%1").arg(i % 100), QStringLiteral("h%1").arg(i)),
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
  // The book and any log line go to a temporary HOME, never the user's.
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
