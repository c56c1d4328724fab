#include "TurnsTestBed.h"
#include "chat/engine/FakeEngineNeighbours.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/SessionMessageCache.h"
#include "chat/engine/StreamTransfer.h"
#include "platform/ReplySizeCap.h"
#include "platform/SharedNetworkSession.h"
#include "support/LogCapture.h"
#include "support/QtWarnings.h"
#include "support/QueuedFailure.h"
#include "support/StreamGate.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>

namespace {

using namespace std::chrono_literals;

class StreamWatchdogTest : public TurnsTestBed {
 protected:
  void SetUp() override {
    TurnsTestBed::SetUp();
    startedAt = clock.nowMSecsSinceEpoch();
    FakeEngineNeighbours::of(*engine).discardProjectSnapshotInBackground =
        [this](const ProjectSnapshotHandle& h) { discarded.append(h.id); };
  }

  // The round-status checks so far, as the silence each one reported.
  QStringList checks() const {
    QStringList found;
    for (const QString& line : log.messages()) {
      if (line.startsWith(QStringLiteral("🩺 stream idle"))) found.append(line);
    }
    return found;
  }
  // A stream of "a1" in the shown session, silent until its first check went out at 50 s:
  // that check's reply, or none when it is missing.
  QPointer<QNetworkReply> firstCheck() {
    showSession(shownSession, {assistantMessage("a1", {}, true)});
    sendStream(shownSession, "a1");
    steps.advance(50s);
    EXPECT_EQ(checks(), QStringList{check(50)});
    for (QNetworkReply* reply : sharedNetworkSession().findChildren<QNetworkReply*>())
      if (reply->url().path() == roundStatusPath) return reply;
    return nullptr;
  }
  static QString check(int idleSeconds) {
    return QStringLiteral("🩺 stream idle %1s，向服务端对账 sid=session-")
        .arg(idleSeconds);
  }

  const QString roundStatusPath = QStringLiteral("/api/native/chat/round-status");
  static constexpr std::chrono::milliseconds tickInterval =
      ChatEngineTimings::streamIdleTickInterval;
  qint64 startedAt = 0;
  LogCapture log{QStringLiteral("WebSocketChat")};
  QStringList discarded;
};

TEST_F(StreamWatchdogTest, ASilentStreamIsCheckedAfter45SecondsAndThenAtMostEvery30) {
  showSession(shownSession, {assistantMessage("a1", {}, true)});
  // The turn's request arms its tick.
  sendStream(shownSession, "a1");

  // Bytes at 40 s keep the stream alive past the first 45 seconds.
  steps.advance(40s);
  roundKeeperOf(*engine).noteStreamBytes(shownSession);
  steps.advance(45s);
  EXPECT_TRUE(checks().isEmpty());

  // Silent since 40 s: the first tick past 85 s checks (at 90 s), then no sooner than 30 s
  // later (125 s, 160 s).
  steps.advance(80s);
  EXPECT_EQ(checks(), (QStringList{check(50), check(85), check(120)}));
  // The next tick, and the deadline of the query at 160 s.
  EXPECT_EQ(steps.pending(tickInterval), 1);
  EXPECT_EQ(steps.pending(ChatEngineTimings::roundStatusTimeout), 1);

  // The tick belongs to its record: another message's record or none ends it. The next turn
  // arms its own.
  sendStream(shownSession, QStringLiteral("a2"));
  ASSERT_EQ(steps.pending(tickInterval), 2);
  steps.advance(5s);
  EXPECT_EQ(steps.pending(tickInterval), 1);
  EXPECT_EQ(steps.pending(ChatEngineTimings::roundStatusTimeout), 0);
}

TEST_F(StreamWatchdogTest, TicksComeEvery5SecondsUntilTheRecordIsGone) {
  sendStream(shownSession, "a1");
  for (int tick = 0; tick < 4; ++tick) {
    EXPECT_EQ(steps.pending(tickInterval), 1);
    steps.advance(4999ms);
    roundKeeperOf(*engine).noteStreamBytes(shownSession);
    steps.advance(1ms);
  }
  roundKeeperOf(*engine).settleRound("a1", shownSession);
  steps.advance(5s);
  EXPECT_EQ(steps.pending(tickInterval), 0);
  EXPECT_TRUE(checks().isEmpty());
}

TEST_F(StreamWatchdogTest, ARecordStillPreparingIsNeverChecked) {
  showSession(shownSession, {assistantMessage("a1", {}, true)});
  sendPreparingStream(shownSession, "a1", true);
  roundKeeperOf(*engine).scheduleStreamIdleTick(shownSession, "a1");
  // The tick comes long past the silence that gets a stream checked, the upload still under way.
  clock.advanceMSecs(std::chrono::milliseconds(300s).count());
  steps.advance(tickInterval);
  EXPECT_TRUE(checks().isEmpty());
}

TEST_F(StreamWatchdogTest, APreparationStalledPast90SecondsEndsWithTheNotice) {
  struct Case {
    const char* name;
    std::chrono::seconds age;
    bool uploading;
    QString text;
    bool ended;
  };
  const QString notice =
      QStringLiteral("准备阶段无响应（文件索引/记忆读取卡住），已中止。请重新发送。");
  const Case cases[] = {
      {"stalled", 91s, false, QString(), true},
      {"stalled with text", 120s, false, QStringLiteral("已写的"), true},
      {"not yet", 89s, false, QString(), false},
      {"uploading", 200s, true, QString(), false},
  };
  for (const Case& c : cases) {
    ChatMessage placeholder = assistantMessage("a1", c.text, true);
    placeholder.thinkingSteps = {runningStep(0)};
    showSession(shownSession, {userMessage("u1", "问题"), placeholder});
    EngineDriver::shown(*engine).setCurrentThinkingSteps({runningStep(0)});
    sendPreparingStream(shownSession, "a1", c.uploading);
    // A late step of the session's previous stream came while the user was away for a moment.
    eventWhileAway(shownSession, "a0", QJsonObject{{"type", "thinking"}, {"content", "想"}});
    ASSERT_TRUE(engineRecords(*engine).caches.backgroundSteps().contains(shownSession)) << c.name;
    engineInside(*engine).turns.keepSnapshot(snapshot("snap-a1"), shownSession, "a1");
    discarded.clear();
    clock.advanceMSecs(std::chrono::milliseconds(c.age).count());
    LogCapture log(QStringLiteral("WebSocketChat"));

    EXPECT_EQ(engine->isSessionBusy(shownSession), !c.ended) << c.name;

    const ChatMessage& shown = engine->messages().at(1);
    EXPECT_EQ(shown.isStreaming, !c.ended) << c.name;
    if (!c.ended) {
      EXPECT_TRUE(log.messages().isEmpty()) << c.name;
      engine->stop();
      continue;
    }
    EXPECT_EQ(shown.text, c.text.isEmpty() ? notice : c.text) << c.name;
    EXPECT_EQ(shown.thinkingSteps.at(0).status, StepStatus::failed) << c.name;
    EXPECT_EQ(shown.thinkingSteps.at(0).durationSeconds, double(c.age.count())) << c.name;
    EXPECT_EQ(engine->currentThinkingSteps().at(0).status, StepStatus::failed) << c.name;
    EXPECT_FALSE(engineRecords(*engine).caches.backgroundSteps().contains(shownSession)) << c.name;
    EXPECT_FALSE(engine->isPending()) << c.name;
    EXPECT_EQ(discarded, QStringList{"snap-a1"}) << c.name;
    const QString line = QStringLiteral(
                             "🚑 force-unstick stalled preflight sid=session- msgId=a1 "
                             "reason=reconcile age=%1s")
                             .arg(c.age.count());
    ASSERT_EQ(log.lines().size(), 1) << c.name;
    EXPECT_EQ(log.lines()[0].message, line) << c.name;
    EXPECT_EQ(log.lines()[0].level, QStringLiteral("warn")) << c.name;
    const QJsonObject extra = log.lines()[0].json.value("extra").toObject();
    EXPECT_EQ(extra.value("reason").toString(), QStringLiteral("reconcile")) << c.name;
    EXPECT_EQ(extra.value("age").toString(), QString::number(c.age.count())) << c.name;
    EXPECT_EQ(extra.value("sid").toString(), QStringLiteral("session-")) << c.name;
  }
}

TEST_F(StreamWatchdogTest, TheWatchdogEndsAStalledPreparationOnlyForItsOwnRecord) {
  showSession(shownSession, {assistantMessage("a1", {}, true)});
  sendPreparingStream(shownSession, "a1");
  roundKeeperOf(*engine).forceUnstickPreflight(shownSession, "a0", "watchdog");
  EXPECT_TRUE(liveRounds(*engine).streams().contains(shownSession));
  // A turn of the same message that made its request.
  sendStream(shownSession, "a1");
  roundKeeperOf(*engine).forceUnstickPreflight(shownSession, "a1", "watchdog");
  EXPECT_TRUE(liveRounds(*engine).streams().contains(shownSession));
  // The memory that turn fetched is stale by now: the next turn waits on a fetch of its own.
  clock.advanceMSecs(std::chrono::milliseconds(ChatEngineTimings::memoryFreshness).count());
  sendPreparingStream(shownSession, "a1");
  roundKeeperOf(*engine).forceUnstickPreflight(shownSession, "a1", "watchdog");
  EXPECT_FALSE(liveRounds(*engine).streams().contains(shownSession));
}

TEST_F(StreamWatchdogTest, ARecordWhoseMessageNoLongerStreamsIsDropped) {
  struct Case {
    const char* name;
    bool shown;
    bool streaming;
  };
  const Case cases[] = {
      {"shown, ended", true, false},
      {"cached, ended", false, false},
      {"cached, streaming", false, true},
  };
  for (const Case& c : cases) {
    const QList<ChatMessage> list = {assistantMessage("a1", QStringLiteral("答"), c.streaming)};
    engine->forgetSessionCache(shownSession);
    showSession(shownSession, list);
    sendStream(shownSession, "a1");
    if (!c.shown) {
      engine->saveCache(shownSession);
      showSession(otherSession, {});
    }
    // A step of the stream came while the session was not shown.
    eventWhileAway(shownSession, "a1", QJsonObject{{"type", "tool_call"}, {"tool_id", "t1"}});
    ASSERT_TRUE(engineRecords(*engine).caches.backgroundSteps().contains(shownSession)) << c.name;
    LogCapture log(QStringLiteral("WebSocketChat"));

    EXPECT_EQ(engine->isSessionBusy(shownSession), c.streaming) << c.name;
    EXPECT_EQ(engine->streamingSessionIds().contains(shownSession), c.streaming) << c.name;
    EXPECT_EQ(engineRecords(*engine).caches.backgroundSteps().contains(shownSession), c.streaming)
        << c.name;
    EXPECT_EQ(log.messages().contains("🧹 reconcile stale sessionStream sid=session- msgId=a1"),
              !c.streaming)
        << c.name;
    roundKeeperOf(*engine).settleRound("a1", shownSession);
  }
}

class StreamRetryTest : public StreamWatchdogTest {
 protected:
  void SetUp() override {
    StreamWatchdogTest::SetUp();
    // The retried stream stays open until the test ends.
    fake.on("POST", eventsPath,
            FakeReply::events({QJsonObject{{"type", "chunk"}, {"content", "x"}}}).gatedBy(gate));
    showSession(shownSession, {userMessage("u1", "问题"), assistantMessage("a1", {}, true)});
  }
  void TearDown() override { gate->close(); }

  void retry() {
    roundKeeperOf(*engine).startStreamRetry(QNetworkRequest(QUrl(fake.baseURL() + eventsPath)),
                                            "{\"n\":1}", "a1", shownSession, 2, 3);
  }

  qsizetype streamRequests() const {
    qsizetype count = 0;
    for (const RecordedRequest& request : fake.requests()) count += request.path == eventsPath;
    return count;
  }

  static inline const QString eventsPath = QStringLiteral("/api/native/chat/events");
  std::shared_ptr<StreamGate> gate = std::make_shared<StreamGate>();
};

TEST_F(StreamRetryTest, ARetryTakesOverTheRecord) {
  const auto first = sendStream(shownSession, "a1");
  ASSERT_TRUE(waitUntil([&] { return streamRequests() == 1; }));
  clock.advanceMSecs(7000);

  retry();

  ASSERT_TRUE(waitUntil([&] { return streamRequests() == 2; }));
  const RecordedRequest sent = fake.requests().constLast();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, eventsPath);
  EXPECT_EQ(sent.body, "{\"n\":1}");
  const SessionStream& record = liveRounds(*engine).streams()[shownSession];
  ASSERT_TRUE(record.transfer);
  EXPECT_NE(record.transfer, first);
  EXPECT_FALSE(record.transfer->hasEnded());
  EXPECT_EQ(record.lastByteAt, clock.nowMSecsSinceEpoch());
  EXPECT_EQ(record.startedAt, startedAt);
  EXPECT_FALSE(first->hasEnded());
  // The round's tick goes on; the retry has an overall deadline of its own.
  EXPECT_EQ(steps.pending(tickInterval), 1);
  EXPECT_EQ(steps.pending(ChatEngineTimings::streamRetryResourceTimeout), 2);
}

TEST_F(StreamRetryTest, ARetryOfARoundWhoseTickRunsArmsNoSecondTick) {
  sendStream(shownSession, "a1");
  ASSERT_EQ(steps.pending(tickInterval), 1);

  retry();

  ASSERT_TRUE(waitUntil([&] { return streamRequests() == 2; }));
  EXPECT_EQ(steps.pending(tickInterval), 1);
}

TEST_F(StreamRetryTest, AStoppedOrReplacedTurnIsNeverSentAgain) {
  struct Case {
    const char* name;
    std::function<void()> before;
    int turns;  // the stream requests the case sends
  };
  const Case cases[] = {
      {"stopped", [this] { engine->stop(); }, 1},
      {"replaced", [this] { sendStream(shownSession, "a2"); }, 2},
  };
  for (const Case& c : cases) {
    const qsizetype sent = streamRequests() + c.turns;
    showSession(shownSession, {userMessage("u1", "问题"), assistantMessage("a1", "部分", true)});
    sendStream(shownSession, "a1");
    ASSERT_TRUE(waitUntil([&] { return streamRequests() == sent - c.turns + 1; })) << c.name;
    c.before();
    ASSERT_TRUE(waitUntil([&] { return streamRequests() == sent; })) << c.name;
    const qsizetype armed = steps.pending();
    LogCapture log(QStringLiteral("WebSocketChat"));

    retry();
    drainMainQueue();

    EXPECT_EQ(streamRequests(), sent) << c.name;
    EXPECT_EQ(log.messages(),
              QStringList{"↩︎ retry skipped: session/msgId mismatch sid=session-"})
        << c.name;
    const auto it = liveRounds(*engine).streams().constFind(shownSession);
    EXPECT_TRUE(it == liveRounds(*engine).streams().cend() || it->msgId == "a2") << c.name;
    EXPECT_EQ(steps.pending(), armed) << c.name;
    engine->stop();
  }
}

// The service refuses a check while the engine is busy, and the check's deadline passes before
// the refusal is read: the query ends once, and Qt never reports a second error for its reply.
TEST_F(StreamWatchdogTest, ACheckRefusedWhileItsDeadlinePassesEndsItsReplyOnce) {
  const QtWarnings warnings;
  QueuedFailure refusal;
  fake.on("GET", roundStatusPath, refusal.responder(FakeReply::raw(503, "busy")));
  const QPointer<QNetworkReply> query = firstCheck();
  ASSERT_TRUE(query);

  // The main thread stays busy (no events) while the refusal comes back, as in a long stream,
  // until the client's network thread has queued the failure for the check's reply.
  ASSERT_TRUE(refusal.holdUntilQueued());
  steps.advance(ChatEngineTimings::roundStatusTimeout);
  ASSERT_TRUE(waitUntil([&] { return query.isNull(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text().toStdString();
  roundKeeperOf(*engine).settleRound("a1", shownSession);
}

// A check's reply that Qt itself aborts (here for outgrowing the size cap; its own transfer
// time-out ends a reply the same way) is closed by the time it finishes: the query ends with
// no body read from it, and Qt has nothing to warn about.
TEST_F(StreamWatchdogTest, ACheckWhoseReplyQtAbortedEndsWithoutReadingIt) {
  const QtWarnings warnings;
  fake.on("GET", roundStatusPath,
          FakeReply::raw(200, QByteArray(ReplySizeCap::defaultMaxBytes + 1, ' ')));
  const QPointer<QNetworkReply> query = firstCheck();
  ASSERT_TRUE(query);

  ASSERT_TRUE(waitUntil([&] { return query.isNull(); }));
  EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text().toStdString();
  EXPECT_EQ(steps.pending(ChatEngineTimings::roundStatusTimeout), 1);  // harmless once settled
  roundKeeperOf(*engine).settleRound("a1", shownSession);
}

}  // namespace
