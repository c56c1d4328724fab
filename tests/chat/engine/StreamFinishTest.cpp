#include "StreamTestBed.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/FakeEngineNeighbours.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/SessionMessageCache.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QMutex>

namespace {

class StreamFinishTest : public StreamTestBed {};

// The user stops a reply that had begun: its text stays and the message says it was stopped.
TEST_F(StreamFinishTest, AStoppedReplyKeepsItsTextAndSaysItWasStopped) {
  chunk(QStringLiteral("先说一半。"));
  publish();
  engine->stop();
  const ChatMessage message = shownMessage();
  EXPECT_FALSE(message.isStreaming);
  EXPECT_TRUE(message.stopped);
  EXPECT_EQ(message.text, QStringLiteral("先说一半。"));
}

TEST_F(StreamFinishTest, DoneClosesTheMessageWithItsFigures) {
  QStringList voiced;
  QStringList titled;
  int usageFetches = 0;
  FakeEngineNeighbours::of(*engine).modelForSession = [](const QString&) {
    return QStringLiteral("model-a");
  };
  FakeEngineNeighbours::of(*engine).readReplyIfVoiceMode =
      [&](const QString& id, const QString& text) { voiced << id + QLatin1Char(':') + text; };
  FakeEngineNeighbours::of(*engine).refreshTitleIfUntitled =
      [&](const QString& sid, const QString& text) { titled << sid + QLatin1Char(':') + text; };
  FakeEngineNeighbours::of(*engine).fetchTodayUsage = [&] { ++usageFetches; };
  send(R"({"type":"tool_call","tool_id":"t1"})");
  chunk(QStringLiteral("好了。"));
  clock.advanceMSecs(2500);
  send(R"({"type":"done","msg_id":"srv-1"})");

  const ChatMessage message = shownMessage();
  EXPECT_FALSE(message.isStreaming);
  EXPECT_EQ(message.text, "好了。");
  EXPECT_EQ(message.elapsedSeconds, 2.5);
  EXPECT_EQ(message.model, "model-a");
  EXPECT_EQ(message.serverMsgId, "srv-1");
  EXPECT_FALSE(message.hasRunningSteps());
  EXPECT_EQ(message.thinkingSteps.at(0).status, StepStatus::completed);
  EXPECT_EQ(message.thinkingSteps.at(0).durationSeconds, 2.5);
  EXPECT_EQ(voiced, QStringList({"m1:好了。"}));
  EXPECT_EQ(titled, QStringList({"s1:帮我看看"}));
  EXPECT_EQ(usageFetches, 1);
  // The registered stream's end clears the session's live records.
  EXPECT_FALSE(liveRounds(*engine).streams().contains(shown));
  EXPECT_FALSE(liveRounds(*engine).assemblies().contains(shown));
  EXPECT_FALSE(engine->isPending());
}

TEST_F(StreamFinishTest, DoneAndErrorTexts) {
  runRows({
      {"done without text",
       {R"({"type":"done"})"},
       [&] { EXPECT_EQ(shownMessage().text, "服务无响应，请稍后重试"); }},
      {"error without content",
       {R"({"type":"chunk","content":"一半。"})", R"({"type":"error"})"},
       [&] { EXPECT_EQ(shownMessage().text, "处理失败"); }},
      {"error with content",
       {R"({"type":"error","content":"额度不足"})"},
       [&] { EXPECT_EQ(shownMessage().text, "额度不足"); }},
      {"error after done keeps the reply",
       {R"({"type":"chunk","content":"答案。"})", R"({"type":"done"})", R"({"type":"error"})"},
       [&] { EXPECT_EQ(shownMessage().text, "答案。"); }},
  });
}

TEST_F(StreamFinishTest, ErrorFailsRunningStepsAndDropsUnreleasedWords) {
  QStringList discarded;
  FakeEngineNeighbours::of(*engine).discardProjectSnapshotInBackground =
      [&](const ProjectSnapshotHandle& handle) { discarded << handle.id; };
  engineInside(*engine).turns.keepSnapshot(ProjectSnapshotHandle{.id = QStringLiteral("snap")},
                                           shown, reply);
  chunk(QStringLiteral("说，"));
  send(R"({"type":"tool_call","tool_id":"t1"})");
  chunk(QStringLiteral("没说完"));
  send(R"({"type":"error"})");
  EXPECT_TRUE(liveRounds(*engine).assemblies().isEmpty());
  const ChatMessage message = shownMessage();
  EXPECT_FALSE(message.isStreaming);
  EXPECT_EQ(message.thinkingSteps.at(0).status, StepStatus::failed);
  EXPECT_EQ(blockSummary(message.contentBlocks), QStringList({"text:说，", "tool:t1"}));
  EXPECT_EQ(message.contentBlocks.at(1).toolStep->status, StepStatus::failed);
  EXPECT_EQ(engine->currentThinkingSteps().at(0).status, StepStatus::failed);
  // A failed turn shows no file-change card.
  EXPECT_EQ(discarded, QStringList({"snap"}));
  EXPECT_TRUE(liveRounds(*engine).snapshots().isEmpty());
}

TEST_F(StreamFinishTest, DoneComparesTheTurnsSnapshotOnce) {
  QMutex mutex;
  QStringList compared;
  FakeEngineNeighbours::of(*engine).projectSnapshotChanges =
      [&](const ProjectSnapshotHandle& handle) {
        QMutexLocker lock(&mutex);
        compared << handle.id;
        return QList<ProjectFileChange>{};
      };
  FakeEngineNeighbours::of(*engine).discardProjectSnapshot = [](const ProjectSnapshotHandle&) {};
  engineInside(*engine).turns.keepSnapshot(ProjectSnapshotHandle{.id = QStringLiteral("snap")},
                                           shown, reply);
  send(R"({"type":"done"})");
  send(R"({"type":"done"})");
  EXPECT_TRUE(liveRounds(*engine).snapshots().isEmpty());
  ASSERT_TRUE(waitUntil([&] {
    QMutexLocker lock(&mutex);
    return !compared.isEmpty();
  }));
  QMutexLocker lock(&mutex);
  EXPECT_EQ(compared, QStringList({"snap"}));
}

TEST_F(StreamFinishTest, DoneOfAnOldMessageLeavesTheNewStreamAlone) {
  // The old reply still sits in the list; a new turn's stream is registered.
  EngineDriver::shown(*engine).setMessages(
      {userMessage(), placeholder("m-old"), placeholder(reply)});
  // Steps of the new stream were kept while the user was away from the session.
  eventWhileAway(shown, reply, json(R"({"type":"chunk","content":""})"));
  ASSERT_TRUE(engineRecords(*engine).caches.backgroundSteps().contains(shown));
  chunk(QStringLiteral("新的"));
  send(R"({"type":"done"})", QStringLiteral("m-old"));
  EXPECT_FALSE(shownMessage("m-old").isStreaming);
  EXPECT_EQ(liveRounds(*engine).streams().value(shown).msgId, reply);
  EXPECT_TRUE(liveRounds(*engine).assemblies().contains(shown));
  EXPECT_TRUE(engineRecords(*engine).caches.backgroundSteps().contains(shown));
  EXPECT_TRUE(engine->isPending());
  EXPECT_TRUE(shownMessage().isStreaming);
}

TEST_F(StreamFinishTest, ErrorOfAnOldMessageLeavesTheNewStreamsStepsRunning) {
  EngineDriver::shown(*engine).setMessages(
      {userMessage(), placeholder("m-old"), placeholder(reply)});
  send(R"({"type":"tool_call","tool_id":"t1"})");
  send(R"({"type":"error"})", QStringLiteral("m-old"));
  EXPECT_EQ(engine->currentThinkingSteps().at(0).status, StepStatus::running);
  EXPECT_EQ(assembly().contentBlocks.at(0).toolStep->status, StepStatus::running);
  EXPECT_EQ(shownMessage("m-old").text, "处理失败");
}

TEST_F(StreamFinishTest, ALateToolCallOnAClosedMessageIsFailedAtOnceAndLogged) {
  send(R"({"type":"done"})");
  const LogCapture log(QStringLiteral("WebSocketChat"));
  send(R"({"type":"tool_call","tool_id":"t9"})");
  const ChatMessage message = shownMessage();
  EXPECT_FALSE(message.hasRunningSteps());
  EXPECT_EQ(message.thinkingSteps.at(0).status, StepStatus::failed);
  const auto lines = log.lines();
  const auto warning = std::find_if(lines.cbegin(), lines.cend(), [](const LogCapture::Line& l) {
    return l.level == QLatin1String("warn");
  });
  ASSERT_NE(warning, lines.cend());
  EXPECT_EQ(
      warning->message,
      "🧹 非流式气泡上的 running 步骤当场归位 n=1 reason=late-tool_call sid=s1 "
      "msgId=m1");
  EXPECT_EQ(warning->json.value("extra").toObject().value("reason").toString(), "late-tool_call");
  EXPECT_EQ(warning->json.value("extra").toObject().value("sid").toString(), "s1");
}

TEST_F(StreamFinishTest, AStreamingMessageIsNeverSettledLate) {
  const LogCapture log(QStringLiteral("WebSocketChat"));
  send(R"({"type":"tool_call","tool_id":"t1"})");
  publish();
  EXPECT_TRUE(shownMessage().hasRunningSteps());
  for (const LogCapture::Line& line : log.lines())
    EXPECT_NE(line.level, "warn") << line.message.toStdString();
}

TEST_F(StreamFinishTest, ABackgroundSessionsEndClosesItsCachedMessageAndRecords) {
  const QString other = QStringLiteral("s2");
  leaveStreaming(other, QStringLiteral("m2"), {userMessage(), placeholder("m2")});
  send(R"({"type":"chunk","content":"后台答完。"})", QStringLiteral("m2"), other);
  ASSERT_TRUE(engineRecords(*engine).caches.backgroundSteps().contains(other));
  send(R"({"type":"done"})", QStringLiteral("m2"), other);
  const ChatMessage cached = engineRecords(*engine).caches.messages().value(other).at(1);
  EXPECT_FALSE(cached.isStreaming);
  EXPECT_EQ(cached.text, "后台答完。");
  EXPECT_FALSE(liveRounds(*engine).streams().contains(other));
  EXPECT_FALSE(engineRecords(*engine).caches.backgroundSteps().contains(other));
  EXPECT_TRUE(liveRounds(*engine).streams().contains(shown));
}

}  // namespace
