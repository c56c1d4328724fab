#include "ChatTurnTestBed.h"
#include "chat/engine/RoundDuplicate.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/SessionMessageCache.h"
#include "chat/engine/StreamTransfer.h"

namespace {

using namespace std::chrono_literals;

const QString settleBroken = QStringLiteral("连接中断，服务端仍在处理这一轮，结果稍后自动出现…");
const QString settleBusy = QStringLiteral("上一轮还在进行中，结果稍后自动出现…");
const QString settleUnfinished = QStringLiteral("这轮处理未能完成，请重新发送。");
const QString settleFailure = QStringLiteral("网络异常，消息未送达。请重新发送。");

class RoundSettlementTest : public ChatTurnTestBed {
 protected:
  // The shown session with a question asked now and its reply `a1` streaming `text`, its
  // request held open by the fake service; that request.
  std::shared_ptr<StreamTransfer> streamingRound(const QString& text = {}) {
    ChatMessage question = userMessage("a1-user", "问题");
    question.timestamp = now();
    ChatMessage reply = assistantMessage("a1", text, true);
    reply.timestamp = now();
    showSession(shownSession, {question, reply});
    engine->forgetSessionCache(shownSession);
    return sendStream(shownSession, "a1");
  }

  // A local turn of the shown session sent while the service address was unusable: no request
  // can go out, and it stays being prepared until the preflight watchdog ends it.
  void sendStalledTurn(const QString& msgId) {
    endpoint->base = QStringLiteral("not a base url");
    messageIds.queue(msgId);
    engine->sendToLocalAgent(QStringLiteral("问"), {}, false);
    endpoint->base = QString();
  }

  QString serverTime(int secondsFromNow) const {
    return now().addSecs(secondsFromNow).toString(Qt::ISODateWithMs);
  }

  void answerRoundStatus(const QJsonObject& reply, int status = 200) {
    fake.on("GET", roundStatusPath, FakeReply::json(reply, status));
  }
};

TEST_F(RoundSettlementTest, TheRoundStatusOfASilentStreamSettlesItOrKeepsWaiting) {
  enum class Outcome { waits, finished, failed };
  const struct {
    const char* name;
    QJsonObject reply;
    int httpStatus;
    Outcome outcome;
    QString logged;
  } cases[] = {
      {"running",
       {{"status", "running"}},
       200,
       Outcome::waits,
       "🩺 对账：服务端仍在跑，继续等 sid=session-"},
      {"done",
       {{"status", "done"}},
       200,
       Outcome::finished,
       "✅ 对账收尾：服务端已完成，拉取结果 sid=session- reason=round-done"},
      {"error",
       {{"status", "error"}},
       200,
       Outcome::failed,
       "❌ 对账收尾：服务端本轮 error sid=session-"},
      {"aborted",
       {{"status", "aborted"}},
       200,
       Outcome::failed,
       "❌ 对账收尾：服务端本轮 aborted sid=session-"},
      {"unknown with a newer answer",
       {{"latest_assistant", QJsonObject{{"created_at", "LATER"}}}},
       500,
       Outcome::finished,
       "✅ 对账收尾：服务端已完成，拉取结果 sid=session- reason=latest-assistant"},
      {"unknown with an older answer",
       {{"status", 7}, {"latest_assistant", QJsonObject{{"created_at", "EARLIER"}}}},
       200,
       Outcome::waits,
       "🩺 对账：状态未知且无更新回复，继续等 sid=session-"},
      {"unknown with an unreadable time",
       {{"latest_assistant", QJsonObject{{"created_at", "昨天"}}}},
       200,
       Outcome::waits,
       "🩺 对账：状态未知且无更新回复，继续等 sid=session-"},
  };
  for (const auto& c : cases) {
    const auto transfer = streamingRound();
    QJsonObject reply = c.reply;
    QJsonObject latest = reply.value("latest_assistant").toObject();
    if (latest.value("created_at") == QJsonValue("LATER")) latest["created_at"] = serverTime(5);
    if (latest.value("created_at") == QJsonValue("EARLIER")) latest["created_at"] = serverTime(-5);
    if (!latest.isEmpty()) reply["latest_assistant"] = latest;
    answerRoundStatus(reply, c.httpStatus);
    landedReloads.clear();
    LogCapture log(QStringLiteral("WebSocketChat"));

    roundKeeperOf(*engine).checkRoundStatus(shownSession, "a1");

    ASSERT_TRUE(waitForLog(log, c.logged)) << c.name;
    // The check says how long the stream was silent before it says what it found.
    const QStringList lines = log.messages();
    const qsizetype idleLine =
        lines.indexOf(QStringLiteral("🩺 stream idle 0s，向服务端对账 sid=session-"));
    EXPECT_GE(idleLine, 0) << c.name;
    EXPECT_LT(idleLine, lines.indexOf(c.logged)) << c.name;
    EXPECT_EQ(liveRounds(*engine).streams().contains(shownSession), c.outcome == Outcome::waits)
        << c.name;
    EXPECT_EQ(c.outcome == Outcome::waits ? transfer->hasEnded() : wasCancelled(transfer),
              c.outcome != Outcome::waits)
        << c.name;
    EXPECT_EQ(shown("a1").isStreaming, c.outcome == Outcome::waits) << c.name;
    EXPECT_EQ(shown("a1").text, c.outcome == Outcome::failed ? settleUnfinished : QString())
        << c.name;
    EXPECT_EQ(landedReloads,
              c.outcome == Outcome::finished ? QStringList{shownSession + "#1"} : QStringList())
        << c.name;
    if (c.outcome == Outcome::waits) {
      EXPECT_EQ(liveRounds(*engine).streams()[shownSession].reconcileRounds, 1) << c.name;
    }
    engine->stop();
  }
}

TEST_F(RoundSettlementTest, TheFortiethAnswerSettlesTheRoundWhateverItSays) {
  const struct {
    QString status;
    QString text;
    QStringList landed;
  } cases[] = {
      {"running",
       "连接已断开太久，这轮先收起来。结果如果已经算出来，刷新会话就能看到；没有的话请重新发送。",
       {}},
      {"done", "", {shownSession + "#1"}},
  };
  for (const auto& c : cases) {
    streamingRound();
    for (int round = 1; round < 40; ++round)
      roundKeeperOf(*engine).applyRoundStatus(shownSession, "a1", "running", std::nullopt);
    answerRoundStatus(QJsonObject{{"status", c.status}});
    landedReloads.clear();
    LogCapture log(QStringLiteral("WebSocketChat"));

    roundKeeperOf(*engine).checkRoundStatus(shownSession, "a1");

    ASSERT_TRUE(waitForLog(
        log, QStringLiteral("🩺 对账 40 轮到顶（%1），强制收尾 sid=session-")
                 .arg(c.status)))
        << c.status.toStdString();
    EXPECT_FALSE(liveRounds(*engine).streams().contains(shownSession)) << c.status.toStdString();
    EXPECT_EQ(shown("a1").text, c.text) << c.status.toStdString();
    EXPECT_EQ(landedReloads, c.landed) << c.status.toStdString();
  }
}

TEST_F(RoundSettlementTest, AnAnswerForAReplacedRoundChangesNothingAndDoesNotCount) {
  const auto transfer = streamingRound();
  sendStream(shownSession, "a2");
  roundKeeperOf(*engine).applyRoundStatus(shownSession, "a1", "done", std::nullopt);
  EXPECT_EQ(liveRounds(*engine).streams()[shownSession].reconcileRounds, 0);
  EXPECT_FALSE(transfer->hasEnded());
  EXPECT_TRUE(shown("a1").isStreaming);
}

TEST_F(RoundSettlementTest, ABrokenRoundIsAskedAboutEvery8SecondsAtMost40Times) {
  streamingRound();
  answerRoundStatus(QJsonObject{{"status", "running"}});
  LogCapture log(QStringLiteral("WebSocketChat"));

  roundKeeperOf(*engine).reconcileDisconnectedRound(shownSession, "a1", settleFailure, 0,
                                                    settleBroken);

  // The round-status checks the stream's idle tick made on its own (a silent stream is checked
  // after 45 s, then every 30 s at most: one at most in each stretch of time the test lets pass).
  qsizetype idle = 0;
  qint64 lastCheck = 0;
  const auto idleSoFar = [&] {
    const SessionStream* record = liveRounds(*engine).stream(shownSession);
    if (record && record->lastReconcileAt != lastCheck) {
      ++idle;
      lastCheck = record->lastReconcileAt;
    }
    return idle;
  };
  for (int query = 1; query <= 40; ++query) {
    ASSERT_TRUE(waitForRequestsTo(roundStatusPath, query + idleSoFar())) << query;
    // Each "running" answer puts the pending notice back into the emptied bubble.
    ASSERT_TRUE(
        waitUntil([&] { return shown("a1").text == settleBroken; }, FakeService::kDefaultWait))
        << query;
    QList<ChatMessage> emptied = engine->messages();
    emptied.last().text.clear();
    EngineDriver::shown(*engine).setMessages(emptied);
    // The answer's deadline is due after 10 s, the next query after 8 s.
    steps.advance(7999ms);
    drainMainQueue();
    ASSERT_TRUE(waitForRequestsTo(roundStatusPath, query + idleSoFar())) << query;
    EXPECT_EQ(requestsTo(roundStatusPath).size(), query + idle) << query;
    steps.advance(1ms);
  }
  ASSERT_TRUE(waitForRequestsTo(roundStatusPath, 40 + idleSoFar()));
  drainMainQueue();
  EXPECT_EQ(requestsTo(roundStatusPath).size(), 40 + idle);
  EXPECT_EQ(shown("a1").text, settleFailure);
  EXPECT_FALSE(shown("a1").isStreaming);
  EXPECT_TRUE(
      log.messages().contains(QStringLiteral("🩺 断流对账到点仍无结论 sid=session-")));
}

TEST_F(RoundSettlementTest, EachAnswerOfTheBrokenRoundsQueryDecidesItsEnd) {
  const struct {
    const char* name;
    QString streamed;  // what the agent had written
    FakeReply reply;
    QString text;
    QStringList landed = {};
  } cases[] = {
      {"done", {}, FakeReply::json(QJsonObject{{"status", "done"}}), {}, {shownSession + "#1"}},
      {"error", {}, FakeReply::json(QJsonObject{{"status", "error"}}), settleUnfinished},
      {"aborted, with streamed text", "已写", FakeReply::json(QJsonObject{{"status", "aborted"}}),
       "已写"},
      {"unknown, no newer answer",
       {},
       FakeReply::json(QJsonObject{{"status", "queued"}}),
       settleFailure},
      {"a server error", {}, FakeReply::json(QJsonObject{{"status", "done"}}, 500), settleFailure},
      {"not JSON", {}, FakeReply::raw(200, "<html>"), settleFailure},
  };
  for (const auto& c : cases) {
    streamingRound(c.streamed);
    fake.on("GET", roundStatusPath, c.reply);
    landedReloads.clear();
    const qsizetype before = requestsTo(roundStatusPath).size();

    roundKeeperOf(*engine).reconcileDisconnectedRound(shownSession, "a1", settleFailure, 0,
                                                      settleBroken);

    ASSERT_TRUE(waitForRequestsTo(roundStatusPath, before + 1)) << c.name;
    ASSERT_TRUE(waitUntil([&] { return !shown("a1").isStreaming; }, FakeService::kDefaultWait))
        << c.name;
    EXPECT_EQ(shown("a1").text, c.text) << c.name;
    EXPECT_EQ(landedReloads, c.landed) << c.name;
  }
}

TEST_F(RoundSettlementTest, ABrokenRoundWithoutAUsableAddressOrWithANewRoundIsNotAsked) {
  streamingRound();
  endpoint->base = QStringLiteral("not a base url");
  LogCapture log(QStringLiteral("SSEStream"));
  roundKeeperOf(*engine).reconcileDisconnectedRound(shownSession, "a1", settleFailure, 0,
                                                    settleBroken);
  EXPECT_EQ(shown("a1").text, settleFailure);
  EXPECT_EQ(log.messages(),
            QStringList{"⚠️ force stop streaming: disconnect:bad-url, msgId=a1 landed=fg"});

  endpoint->base = QString();
  streamingRound();
  sendStream(shownSession, "a2");
  roundKeeperOf(*engine).reconcileDisconnectedRound(shownSession, "a1", settleFailure, 0,
                                                    settleBroken);
  drainMainQueue();
  EXPECT_TRUE(requestsTo(roundStatusPath).isEmpty());
  EXPECT_TRUE(shown("a1").isStreaming);
}

TEST_F(RoundSettlementTest, ADuplicatesEarlierRoundIsFollowedUntilItLands) {
  const RoundDuplicate inFlight{"in_flight", "srv-9", false};
  const RoundDuplicate inFlightReplay{"in_flight", "srv-9", true};
  const RoundDuplicate landedKind{"done", std::nullopt, false};
  const QJsonObject pointed{{"status", "running"},
                            {"latest_assistant", QJsonObject{{"msg_id", "srv-9"}}}};
  const QJsonObject other{{"status", "running"},
                          {"latest_assistant", QJsonObject{{"msg_id", "srv-8"}}}};
  enum class Outcome { landed, waiting, failed };
  const struct {
    const char* name;
    RoundDuplicate duplicate;
    FakeReply reply;
    Outcome outcome;
    QString text;
    int reloads;
  } cases[] = {
      {"pointed at", inFlight, FakeReply::json(pointed), Outcome::landed, {}, 0},
      {"another answer", inFlight, FakeReply::json(other), Outcome::waiting, {}, 0},
      {"another answer, replayed", inFlightReplay, FakeReply::json(other), Outcome::waiting,
       settleBroken, 0},
      {"not in flight, no answer", landedKind, FakeReply::raw(503, {}), Outcome::landed, {}, 0},
      {"failed with a reason, replayed", inFlightReplay,
       FakeReply::json(QJsonObject{{"status", "error"}, {"error", "额度不足"}}), Outcome::failed,
       "额度不足", 1},
      {"failed, not replayed",
       inFlight,
       FakeReply::json(QJsonObject{{"status", "aborted"}}),
       Outcome::failed,
       {},
       1},
  };
  for (const auto& c : cases) {
    streamingRound();
    fake.on("GET", roundStatusPath, c.reply);
    landedReloads.clear();
    reloads = 0;
    LogCapture log(QStringLiteral("WebSocketChat"));
    const qsizetype before = requestsTo(roundStatusPath).size();

    roundKeeperOf(*engine).reconcileDuplicateRound(shownSession, "a1", c.duplicate, 0);

    ASSERT_TRUE(waitForLogStarting(log, "🩺 重复族对账 status=")) << c.name;
    EXPECT_EQ(reloads, c.reloads) << c.name;
    if (c.duplicate.replay || c.outcome == Outcome::landed) {
      EXPECT_EQ(shown("a1").text, c.text) << c.name;
    }
    if (c.outcome == Outcome::waiting) {
      steps.advance(8s);
      EXPECT_TRUE(waitUntil([&] { return log.messages().size() == 2; }, FakeService::kDefaultWait))
          << c.name;
      // A new round of the session ends the follow-up.
      sendStream(shownSession, "a-next");
      steps.advance(8s);
      drainMainQueue();
      EXPECT_EQ(requestsTo(roundStatusPath).size(), before + 2) << c.name;
    }
    engine->stop();
  }
}

TEST_F(RoundSettlementTest, AFollowUpOutOfAttemptsStopsTheReplayOrReloads) {
  const struct {
    const char* name;
    bool replay;
    QString text;
    int reloads;
  } cases[] = {
      {"replayed", true,
       "这一轮在服务端还没跑完，结果落定后会出现在这个会话里（切走再回来即可看到）。", 0},
      {"not replayed", false, {}, 1},
  };
  for (const auto& c : cases) {
    streamingRound(settleBroken);
    reloads = 0;
    roundKeeperOf(*engine).reconcileDuplicateRound(shownSession, "a1",
                                                   RoundDuplicate{"in_flight", {}, c.replay}, 40);
    EXPECT_EQ(shown("a1").text, c.replay ? c.text : settleBroken) << c.name;
    EXPECT_EQ(shown("a1").isStreaming, !c.replay) << c.name;
    EXPECT_EQ(reloads, c.reloads) << c.name;
  }
  EXPECT_TRUE(requestsTo(roundStatusPath).isEmpty());
}

TEST_F(RoundSettlementTest, ABusyRefusalOfARetryKeepsTheMessageAndFollowsThePreviousRound) {
  streamingRound();
  answerRoundStatus(QJsonObject{{"status", "running"}});
  roundKeeperOf(*engine).handleRoundBusy(shownSession, "a1", 1, false, {});
  EXPECT_EQ(engine->messages().size(), 2);
  EXPECT_FALSE(shown("a1").isStreaming);
  EXPECT_FALSE(liveRounds(*engine).streams().contains(shownSession));
  EXPECT_TRUE(toasts.isEmpty());
  EXPECT_TRUE(returnedTexts.isEmpty());

  // The previous round still runs: its notice shows and it is asked about again 8 s later.
  ASSERT_TRUE(waitUntil([&] { return shown("a1").text == settleBusy; }, FakeService::kDefaultWait));
  steps.advance(ChatEngineTimings::disconnectReconcileInterval);
  EXPECT_TRUE(waitForRequestsTo(roundStatusPath, 2));
}

TEST_F(RoundSettlementTest, AReturnedTextGoesToTheComposerOrAnEmptyDraft) {
  const struct {
    const char* name;
    QString sessionId;
    QString text;
    bool hadDraft;
    QStringList returned;
    QString draft;
  } cases[] = {
      {"shown session", shownSession, " 原文\n", false, {" 原文\n"}, {}},
      {"other session", otherSession, "原文", false, {}, "原文"},
      {"other session with a draft", otherSession, "原文", true, {}, "旧稿"},
      {"only white space", otherSession, " \n ", false, {}, {}},
  };
  for (const auto& c : cases) {
    showSession(shownSession, {});
    drafts.clear();
    if (c.hadDraft) drafts.insert(otherSession, "旧稿");
    returnedTexts.clear();
    roundKeeperOf(*engine).returnTextToComposer(c.text, c.sessionId);
    EXPECT_EQ(returnedTexts, c.returned) << c.name;
    EXPECT_EQ(drafts.value(otherSession), c.draft) << c.name;
  }
}

TEST_F(RoundSettlementTest, AForcedStopClosesEveryCopyOfTheMessageAndSaysWhere) {
  ChatMessage reply = assistantMessage("a1", "写了", true);
  reply.timestamp = now().addSecs(-12);
  reply.thinkingSteps = {runningStep(3)};
  showSession(shownSession, {reply});
  sendStream(shownSession, "a1");
  engine->saveCache(shownSession);
  EngineDriver::shown(*engine).setCurrentThinkingSteps({runningStep(4)});
  LogCapture log(QStringLiteral("SSEStream"));

  roundKeeperOf(*engine).forceStopStreaming("a1", shownSession, "test");
  roundKeeperOf(*engine).forceStopStreaming("a1", shownSession, "again");

  EXPECT_EQ(log.messages(),
            QStringList{"⚠️ force stop streaming: test, msgId=a1 landed=fg+cache+thinking"});
  for (const ChatMessage& closed :
       {shown("a1"), engineRecords(*engine).caches.messages()[shownSession][0]}) {
    EXPECT_FALSE(closed.isStreaming);
    EXPECT_EQ(closed.elapsedSeconds, 12.0);
    EXPECT_EQ(closed.thinkingSteps[0].status, StepStatus::completed);
    EXPECT_EQ(closed.thinkingSteps[0].durationSeconds, 3.0);
  }
  EXPECT_EQ(engine->currentThinkingSteps()[0].durationSeconds, 4.0);
}

TEST_F(RoundSettlementTest, ANoticeNeverReplacesTextTheAgentWrote) {
  const struct {
    QString before;
    QString after;
  } cases[] = {
      {"", "失败了"},
      {settleBroken, "失败了"},
      {settleBusy, "失败了"},
      {"答案", "答案"},
  };
  for (const auto& c : cases) {
    showSession(shownSession, {assistantMessage("a1", c.before, false)});
    roundKeeperOf(*engine).showRoundPendingNotice("a1", shownSession, "失败了");
    EXPECT_EQ(shown("a1").text, c.after) << c.before.toStdString();
  }
}

TEST_F(RoundSettlementTest, LastUserMessageTimeReadsTheShownListOfTheShownSession) {
  ChatMessage asked = userMessage("u1", "问");
  asked.timestamp = now().addSecs(-30);
  showSession(shownSession, {asked});
  engine->saveCache(shownSession);
  showSession(shownSession, {assistantMessage("a1", "", true)});
  EXPECT_EQ(roundKeeperOf(*engine).lastUserMessageTime(shownSession), std::nullopt);
  showSession(otherSession, {});
  EXPECT_EQ(roundKeeperOf(*engine).lastUserMessageTime(shownSession), asked.timestamp);
}

TEST_F(RoundSettlementTest, APreparationWithoutARequestAfter90SecondsIsEndedByTheWatchdog) {
  const struct {
    const char* name;
    bool uploading;
    bool started;
    bool ended;
  } cases[] = {
      {"stalled", false, false, true},
      {"uploading attachments", true, false, false},
      {"request started", false, true, false},
  };
  for (const auto& c : cases) {
    // The turn's beginning arms its watchdog.
    if (c.started || c.uploading) {
      showSession(shownSession, {userMessage("a1-user", "问"), assistantMessage("a1", {}, true)});
      if (c.started) {
        sendStream(shownSession, "a1");
      } else {
        sendPreparingStream(shownSession, "a1", true);
      }
    } else {
      showSession(shownSession, {});
      sendStalledTurn("a1");
    }

    steps.advance(89s);
    EXPECT_TRUE(liveRounds(*engine).streams().contains(shownSession)) << c.name;
    steps.advance(1s);

    EXPECT_EQ(liveRounds(*engine).streams().contains(shownSession), !c.ended) << c.name;
    EXPECT_EQ(shown("a1").text,
              c.ended
                  ? QStringLiteral("准备阶段无响应（文件索引/记忆读取卡住），已中止。请重新发送。")
                  : QString())
        << c.name;
    engine->stop();
  }
}

// The app's sign-out clears the identity first; the engine's reset runs after it.
TEST_F(RoundSettlementTest, AnAnswerOfThePreviousIdentityIsDropped) {
  for (const bool resetRuns : {false, true}) {
    SCOPED_TRACE(resetRuns ? "after the engine's reset" : "before the engine's reset");
    const qsizetype before = requestsTo(roundStatusPath).size();
    streamingRound();
    fake.on("GET", roundStatusPath, heldEnvelope(QJsonObject(), newGate()));
    roundKeeperOf(*engine).reconcileDisconnectedRound(shownSession, "a1", settleFailure, 0,
                                                      settleBroken);
    ASSERT_TRUE(waitForRequestsTo(roundStatusPath, before + 1));
    config->clearIdentity();
    if (resetRuns) resetEngine(*engine);
    LogCapture log;

    // The query's deadline passes: the reply it stands for belongs to the identity that left.
    steps.advance(ChatEngineTimings::roundStatusTimeout);
    drainMainQueue();

    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join("\n").toStdString();
    steps.advance(ChatEngineTimings::disconnectReconcileInterval);
    EXPECT_EQ(requestsTo(roundStatusPath).size(), before + 1);
  }
}

}  // namespace
