#include "TurnsTestBed.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/FakeEngineNeighbours.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/SessionMessageCache.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QMutex>

namespace {

class SettleRoundTest : public TurnsTestBed {
 protected:
  void SetUp() override {
    TurnsTestBed::SetUp();
    FakeEngineNeighbours::of(*engine).reloadCurrentMessages = [this] { ++reloads; };
  }
  int reloads = 0;
};

TEST_F(SettleRoundTest, ARoundSettledInAnotherSessionStopsItsCachedBubbleWithoutAReload) {
  ChatMessage orphan = assistantMessage("a-orphan", QStringLiteral("答到一半"), false);
  orphan.contentBlocks = {ContentBlock::makeTool(runningStep(3))};
  // The other session was left while its round streamed; a step of the round came since.
  showSession(otherSession,
              {userMessage("u1", "问题"), assistantMessage("a1", "答", true), orphan});
  sendStream(otherSession, "a1");
  engine->saveCache(otherSession);
  showSession(shownSession, {assistantMessage("a-shown", "别的会话", true)});
  EngineDriver::streamEvent(*engine, QJsonObject{{"type", "thinking"}, {"content", "想"}}, "a1",
                            otherSession);
  ASSERT_TRUE(engineRecords(*engine).caches.backgroundSteps().contains(otherSession));
  LogCapture log;

  roundKeeperOf(*engine).settleRound("a1", otherSession);

  EXPECT_FALSE(liveRounds(*engine).streams().contains(otherSession));
  EXPECT_FALSE(engineRecords(*engine).caches.backgroundSteps().contains(otherSession));
  const QList<ChatMessage>& cached = engineRecords(*engine).caches.messages()[otherSession];
  EXPECT_FALSE(cached[1].isStreaming);
  EXPECT_FALSE(cached[2].hasRunningSteps());
  EXPECT_EQ(cached[2].contentBlocks[0].toolStep->status, StepStatus::completed);
  EXPECT_TRUE(engine->messages()[0].isStreaming);
  EXPECT_EQ(reloads, 0);
  EXPECT_EQ(log.taggedMessages(), (QStringList{
                                      "WebSocketChat: 🧹 "
                                      "孤儿流式气泡（流已不在登记表里）当场收尾 sid=session- "
                                      "msgId=a-orphan",
                                      "SSEStream: ⚠️ force stop streaming: orphan-sweep, "
                                      "msgId=a-orphan landed=cache",
                                      "WebSocketChat: 🧹 "
                                      "孤儿流式气泡（流已不在登记表里）当场收尾 sid=session- "
                                      "msgId=a1",
                                      "SSEStream: ⚠️ force stop streaming: orphan-sweep, "
                                      "msgId=a1 landed=cache",
                                  }));
  const QJsonObject extra = log.lines()[0].json.value("extra").toObject();
  EXPECT_EQ(extra.value("sid").toString(), QStringLiteral("session-"));
  EXPECT_EQ(extra.value("msgId").toString(), QStringLiteral("a-orphan"));
}

TEST_F(SettleRoundTest, ASettledRoundMissingFromTheShownListReloadsTheFirstPage) {
  struct Case {
    const char* name;
    QList<ChatMessage> shown;
    int reloads;
  };
  const Case cases[] = {
      {"missing", {userMessage("u1", "问题")}, 1},
      {"listed", {userMessage("u1", "问题"), assistantMessage("a1", "答", false)}, 0},
  };
  for (const Case& c : cases) {
    reloads = 0;
    showSession(shownSession, c.shown);
    sendStream(shownSession, "a1");
    roundKeeperOf(*engine).settleRound("a1", shownSession);
    EXPECT_EQ(reloads, c.reloads) << c.name;
    EXPECT_FALSE(engine->isPending()) << c.name;
  }
}

TEST_F(SettleRoundTest, ASettledRoundLeavesAnotherMessagesRecordAlone) {
  showSession(shownSession, {assistantMessage("a2", {}, true)});
  sendStream(shownSession, "a2");
  roundKeeperOf(*engine).settleRound("a1", shownSession);
  EXPECT_TRUE(liveRounds(*engine).streams().contains(shownSession));
  EXPECT_TRUE(engine->messages()[0].isStreaming);
}

// The project snapshots are asked on a worker thread.
class FileChangeCardTest : public SettleRoundTest {
 protected:
  void SetUp() override {
    SettleRoundTest::SetUp();
    FakeEngineNeighbours::of(*engine).projectSnapshotChanges =
        [this](const ProjectSnapshotHandle&) {
          QMutexLocker lock(&mutex);
          return changes;
        };
    FakeEngineNeighbours::of(*engine).discardProjectSnapshot =
        [this](const ProjectSnapshotHandle& handle) {
          QMutexLocker lock(&mutex);
          discarded.append(handle.id);
        };
  }
  QStringList discardedNow() {
    QMutexLocker lock(&mutex);
    return discarded;
  }
  bool cardShown() const {
    return !engine->messages().isEmpty() && !engine->messages().last().contentBlocks.isEmpty();
  }

  QMutex mutex;
  QList<ProjectFileChange> changes;
  QStringList discarded;
};

TEST_F(FileChangeCardTest, ASettledRoundWithChangedFilesGetsItsCard) {
  changes = {{.id = "c1", .relPath = "src/a.txt", .kind = ProjectFileChange::Kind::modified},
             {.id = "c2", .relPath = "b.md", .kind = ProjectFileChange::Kind::added}};
  showSession(shownSession, {userMessage("u1", "改文件"), assistantMessage("a1", "改好了", false)});
  sendStream(shownSession, "a1");
  engineInside(*engine).turns.keepSnapshot(snapshot("snap-a1"), shownSession, "a1");
  LogCapture log(QStringLiteral("WebSocketChat"));

  roundKeeperOf(*engine).settleRound("a1", shownSession);

  ASSERT_TRUE(waitUntil([this] { return cardShown(); }));
  const ContentBlock& card = engine->messages().last().contentBlocks.last();
  EXPECT_EQ(card.type, ContentBlockType::fileChange);
  EXPECT_EQ(card.id.size(), 36);
  EXPECT_TRUE(card.text.isEmpty());
  ASSERT_TRUE(card.fileChange);
  EXPECT_EQ(card.fileChange->handle, snapshot("snap-a1"));
  EXPECT_EQ(card.fileChange->changes, changes);
  EXPECT_FALSE(liveRounds(*engine).snapshots().contains("a1"));
  EXPECT_TRUE(discardedNow().isEmpty());
  EXPECT_TRUE(log.messages().contains("📝 fileChange card (fallback) msgId=a1 changes=2"));
}

TEST_F(FileChangeCardTest, NoChangeOrAGoneMessageLeavesNoCardAndNoSnapshot) {
  struct Case {
    const char* name;
    QList<ProjectFileChange> changes;
    QList<ChatMessage> shown;
  };
  const Case cases[] = {
      {"no change", {}, {assistantMessage("a1", "没改", false)}},
      {"message gone",
       {{.id = "c1", .relPath = "a.txt", .kind = ProjectFileChange::Kind::deleted}},
       {assistantMessage("a-other", "别的", false)}},
  };
  for (const Case& c : cases) {
    changes = c.changes;
    showSession(shownSession, c.shown);
    discarded.clear();
    roundKeeperOf(*engine).finalizeProjectSnapshot(snapshot("snap-a1"), "a1", false);
    ASSERT_TRUE(waitUntil([this] { return !discardedNow().isEmpty(); })) << c.name;
    EXPECT_EQ(discardedNow(), QStringList{"snap-a1"}) << c.name;
    EXPECT_TRUE(engine->messages()[0].contentBlocks.isEmpty()) << c.name;
  }
}

}  // namespace
