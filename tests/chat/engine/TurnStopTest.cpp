#include "TurnsTestBed.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/FakeEngineNeighbours.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/SessionMessageCache.h"
#include "chat/engine/StreamTransfer.h"

#include "support/LogCapture.h"

#include <QSignalSpy>

namespace {

class TurnStopTest : public TurnsTestBed {
 protected:
  void SetUp() override {
    TurnsTestBed::SetUp();
    FakeEngineNeighbours::of(*engine).discardProjectSnapshotInBackground =
        [this](const ProjectSnapshotHandle& h) { discardedInBackground.append(h.id); };
  }
  QStringList discardedInBackground;
};

TEST_F(TurnStopTest, StopOfAnEmptyPlaceholderRemovesItAndPutsTheUsersTextBack) {
  struct Case {
    const char* name;
    QList<ChatMessage> before;
    std::optional<QString> returned;
  };
  const QString askText = QStringLiteral("  写一份周报👍🏽\n");
  const Case cases[] = {
      {"user text", {userMessage("u1", askText)}, askText},
      {"blank user text", {userMessage("u1", QStringLiteral(" \n"))}, std::nullopt},
      {"answer before", {assistantMessage("a0", QStringLiteral("上一轮"), false)}, std::nullopt},
      {"nothing before", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    QList<ChatMessage> shown = c.before;
    shown.append(assistantMessage("a1-placeholder", {}, true));
    showSession(shownSession, shown);
    const auto transfer = sendStream(shownSession, "a1-placeholder");
    engineInside(*engine).turns.keepSnapshot(snapshot("snap-1"), shownSession, "a1-placeholder");
    discardedInBackground.clear();
    QSignalSpy edits(engine.get(), &WebSocketChatService::chatEditUserMessage);
    LogCapture log(QStringLiteral("WebSocketChat"));

    engine->stop();

    EXPECT_TRUE(wasCancelled(transfer)) << c.name;
    EXPECT_EQ(engine->messages(), c.before) << c.name;
    EXPECT_FALSE(liveRounds(*engine).streams().contains(shownSession)) << c.name;
    EXPECT_FALSE(engine->isPending()) << c.name;
    EXPECT_TRUE(engine->streamingSessionIds().isEmpty()) << c.name;
    EXPECT_EQ(discardedInBackground, QStringList{"snap-1"}) << c.name;
    EXPECT_TRUE(log.messages().contains("🗑 cleanupPlaceholder: remove empty msgId=a1-place"))
        << c.name;
    if (c.returned) {
      ASSERT_EQ(edits.count(), 1) << c.name;
      EXPECT_EQ(edits.at(0).at(0).toString(), *c.returned) << c.name;
      // Characters as the user counts them: the thumb with its skin tone is one.
      EXPECT_TRUE(log.messages().contains("↩︎ stop: 用户原文退回输入框 len=9"))
          << c.name;
    } else {
      EXPECT_EQ(edits.count(), 0) << c.name;
    }
  }
}

// A stop keeps a reply that shows something, its steps failed. What arrived of a streamed reply
// stays, the text no publish had shown yet and the card held for its sentence too, and its
// assembly ends with it, so no later publish writes over the stopped reply.
TEST_F(TurnStopTest, StopKeepsAPlaceholderThatShowsSomethingWithItsStepsFailed) {
  struct Case {
    const char* name;
    bool streamed;  // the reply's events arrived; else it shows a step of its own only
  };
  const Case cases[] = {
      {"streamed text and cards", true},
      {"steps only", false},
  };
  const auto event = [this](const QJsonObject& object) {
    EngineDriver::streamEvent(*engine, object, "a1", shownSession);
  };
  for (const Case& c : cases) {
    showSession(shownSession, {userMessage("u1", "问题"), assistantMessage("a1", {}, true)});
    sendStream(shownSession, "a1");
    if (c.streamed) {
      // A card before any text, shown at once; a second after a comma, held until the sentence
      // ends; nothing published yet when, a second later, the user stops.
      event({{"type", "tool_call"}, {"tool_id", "t0"}});
      event({{"type", "chunk"}, {"content", "先看，"}});
      event({{"type", "tool_call"}, {"tool_id", "t1"}});
      clock.advanceMSecs(1000);
      ASSERT_EQ(liveRounds(*engine).assemblies()[shownSession].pendingInlineCards.size(), 1)
          << c.name;
    } else {
      ChatMessage answer = assistantMessage("a1", {}, true);
      answer.contentBlocks = {ContentBlock::makeTool(runningStep(4))};
      answer.thinkingSteps = {runningStep(6)};
      showSession(shownSession, {userMessage("u1", "问题"), answer});
    }
    EngineDriver::shown(*engine).setCurrentThinkingSteps({runningStep(3)});
    QSignalSpy edits(engine.get(), &WebSocketChatService::chatEditUserMessage);
    LogCapture log(QStringLiteral("WebSocketChat"));

    engine->stop();

    ASSERT_EQ(engine->messages().size(), 2) << c.name;
    const ChatMessage& kept = engine->messages().at(1);
    EXPECT_FALSE(kept.isStreaming) << c.name;
    EXPECT_FALSE(kept.hasRunningSteps()) << c.name;
    if (c.streamed) {
      EXPECT_EQ(kept.text, QStringLiteral("先看，")) << c.name;
      ASSERT_EQ(kept.contentBlocks.size(), 3) << c.name;
      for (const qsizetype card : {0, 2}) {
        EXPECT_EQ(kept.contentBlocks.at(card).toolStep->status, StepStatus::failed) << c.name;
        EXPECT_EQ(kept.contentBlocks.at(card).toolStep->durationSeconds, 1.0) << c.name;
      }
      EXPECT_EQ(kept.contentBlocks.at(1).text, QStringLiteral("先看，")) << c.name;
    } else {
      EXPECT_TRUE(kept.text.isEmpty()) << c.name;
      EXPECT_EQ(kept.contentBlocks.at(0).toolStep->status, StepStatus::failed) << c.name;
      EXPECT_EQ(kept.contentBlocks.at(0).toolStep->durationSeconds, 4.0) << c.name;
      EXPECT_EQ(kept.thinkingSteps.at(0).status, StepStatus::failed) << c.name;
    }
    EXPECT_EQ(engine->currentThinkingSteps().at(0).status, StepStatus::failed) << c.name;
    EXPECT_EQ(engine->currentThinkingSteps().at(0).durationSeconds, 3.0) << c.name;
    if (c.streamed) EXPECT_FALSE(liveRounds(*engine).assemblies().contains(shownSession)) << c.name;
    EXPECT_EQ(edits.count(), 0) << c.name;
    EXPECT_EQ(log.messages(), QStringList{"⏸ cleanupPlaceholder: mark done msgId=a1"}) << c.name;
    EXPECT_FALSE(engine->isPending()) << c.name;
  }
}

TEST_F(TurnStopTest, StopWithoutAShownSessionOnlyClearsPending) {
  const auto transfer = sendStream(otherSession, "a1");
  EngineDriver::shown(*engine).setIsPending(true);

  engine->stop();

  EXPECT_FALSE(engine->isPending());
  EXPECT_FALSE(wasCancelled(transfer));
  EXPECT_TRUE(liveRounds(*engine).streams().contains(otherSession));
}

TEST_F(TurnStopTest, SwitchingAwaySettlesTheBubbleButLeavesTheStreamRunning) {
  ChatMessage answer = assistantMessage("a1", QStringLiteral("写到一半"), true);
  answer.contentBlocks = {ContentBlock::makeTool(runningStep(2))};
  showSession(shownSession, {userMessage("u1", "问题"), answer});
  const auto transfer = sendStream(shownSession, "a1");

  engine->refreshCurrentStream();

  EXPECT_FALSE(engine->messages().at(1).isStreaming);
  EXPECT_FALSE(engine->messages().at(1).hasRunningSteps());
  EXPECT_FALSE(wasCancelled(transfer));
  EXPECT_TRUE(liveRounds(*engine).streams().contains(shownSession));
  EXPECT_EQ(engine->streamingSessionIds(), QSet<QString>{shownSession});
}

TEST_F(TurnStopTest, ALocalAgentSessionIsBusyWhileAnotherSessionOfItsProjectStreams) {
  const QString sameProject = QStringLiteral("session-same-project");
  const QString elsewhere = QStringLiteral("session-elsewhere");
  FakeEngineNeighbours::of(*engine).conversationContainerId =
      [&](const QString& id) -> std::optional<QString> {
    if (id == shownSession || id == sameProject) return QStringLiteral("project-1");
    if (id == elsewhere) return QStringLiteral("project-2");
    return std::nullopt;
  };
  bool local = true;
  FakeEngineNeighbours::of(*engine).localSessionBinding =
      [&local](const QString&) -> std::optional<LocalSessionBinding> {
    if (!local) return std::nullopt;
    return LocalSessionBinding{.folderPath = QStringLiteral("/work/project-1"),
                               .excelFilePath = {}};
  };
  // The other session of the project was left while its answer streamed.
  showSession(sameProject, {assistantMessage("b1", "进行中", true)});
  sendStream(sameProject, "b1");
  engine->saveCache(sameProject);
  showSession(shownSession, {});

  EXPECT_TRUE(engine->isSessionBusy(shownSession));
  EXPECT_EQ(engineSteps(*engine).projectBusyElsewhere(shownSession), QStringLiteral("project-1"));
  EXPECT_FALSE(engine->isSessionBusy(elsewhere));
  local = false;
  EXPECT_FALSE(engine->isSessionBusy(shownSession));

  // The other session's answer ended without its record being removed: the check drops it.
  local = true;
  roundKeeperOf(*engine).forceStopStreaming("b1", sameProject, "test");
  ASSERT_FALSE(engineRecords(*engine).caches.messages()[sameProject][0].isStreaming);
  ASSERT_TRUE(liveRounds(*engine).streams().contains(sameProject));
  EXPECT_FALSE(engine->isSessionBusy(shownSession));
  EXPECT_FALSE(liveRounds(*engine).streams().contains(sameProject));
}

}  // namespace
