#include "ChatTurnTestBed.h"
#include "chat/engine/ChatStreamEnd.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/SessionCacheStore.h"
#include "chat/engine/SessionMessageCache.h"

#include <QJsonDocument>

#include <atomic>

namespace {

using namespace std::chrono_literals;

class StreamTransportTest : public ChatTurnTestBed {
 protected:
  // Sends a turn in the shown session and waits for its first stream request.
  QString sendTurn(const QString& text = QStringLiteral("问题")) {
    showSession(shownSession, {});
    engine->sendToServerAgent(text, {}, false);
    const QString msgId = placeholderId();
    EXPECT_TRUE(waitForRequestsTo(eventsPath, requestsTo(eventsPath).size() + 1));
    return msgId;
  }

  static QString retryLine(int attempt, const char* delay, const QString& msgId,
                           const QString& error) {
    return QStringLiteral("🔁 retry attempt=%1 delay=%2s msgId=%3 error=%4")
        .arg(attempt)
        .arg(QLatin1String(delay), msgId.left(8), error);
  }
};

TEST_F(StreamTransportTest, AStreamWithoutDoneIsRetriedAfter2AndThen5SecondsThenReconciled) {
  fake.on("POST", eventsPath, FakeReply::events({}));
  fake.on("GET", roundStatusPath, FakeReply::json(QJsonObject{{"status", "mystery"}}));
  LogCapture log(QStringLiteral("SSEStream"));
  const QString msgId = sendTurn();

  ASSERT_TRUE(waitForLog(log, retryLine(1, "2.0", msgId, "no-done")));
  steps.advance(1999ms);
  drainMainQueue();
  EXPECT_EQ(requestsTo(eventsPath).size(), 1);
  steps.advance(1ms);
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 2));
  EXPECT_EQ(requestsTo(eventsPath)[1].body, requestsTo(eventsPath)[0].body);

  ASSERT_TRUE(waitForLog(log, retryLine(2, "5.0", msgId, "no-done")));
  steps.advance(4999ms);
  drainMainQueue();
  EXPECT_EQ(requestsTo(eventsPath).size(), 2);
  steps.advance(1ms);
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 3));

  // Out of retries: the service is asked about the round; it cannot say, so the failure shows.
  ASSERT_TRUE(waitForRequestsTo(roundStatusPath, 1));
  EXPECT_EQ(requestsTo(roundStatusPath)[0].query.queryItemValue("session_id"), shownSession);
  ASSERT_TRUE(waitUntil([&] { return !shown(msgId).text.isEmpty(); }, FakeService::kDefaultWait));
  EXPECT_EQ(shown(msgId).text, QStringLiteral("服务无响应，已重试 2 次仍失败。请重新发送。"));
  EXPECT_FALSE(shown(msgId).isStreaming);
  EXPECT_FALSE(liveRounds(*engine).streams().contains(shownSession));
  EXPECT_EQ(requestsTo(eventsPath).size(), 3);
}

TEST_F(StreamTransportTest, ABrokenStreamWhoseRoundStillRunsShowsThePendingNoticeUntilItLands) {
  // A comment line, then the connection drops in the middle of the body.
  fake.on("POST", eventsPath, FakeReply::stream({": keep\n", ": keep\n"}).disconnectingAfter(1));
  fake.on("GET", roundStatusPath,
          QList<FakeReply>{FakeReply::json(QJsonObject{{"status", "running"}}),
                           FakeReply::json(QJsonObject{{"status", "done"}})});
  LogCapture log(QStringLiteral("SSEStream"));
  const QString msgId = sendTurn();
  ASSERT_TRUE(waitUntil([&] { return log.messages().size() >= 1; }, FakeService::kDefaultWait));
  steps.advance(2s);
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 2));
  ASSERT_TRUE(waitUntil([&] { return log.messages().size() >= 2; }, FakeService::kDefaultWait));
  steps.advance(5s);
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 3));

  ASSERT_TRUE(waitForRequestsTo(roundStatusPath, 1));
  ASSERT_TRUE(waitUntil([&] { return !shown(msgId).text.isEmpty(); }, FakeService::kDefaultWait));
  EXPECT_EQ(shown(msgId).text, QStringLiteral("连接中断，服务端仍在处理这一轮，结果稍后自动出现…"));
  EXPECT_FALSE(shown(msgId).isStreaming);
  EXPECT_TRUE(log.messages().contains(
      QStringLiteral("⚠️ force stop streaming: done event missed, msgId=%1 landed=fg")
          .arg(msgId.left(8))));

  // The next query, 8 seconds later, finds the round done: the session's messages are fetched.
  steps.advance(7999ms);
  drainMainQueue();
  EXPECT_EQ(requestsTo(roundStatusPath).size(), 1);
  steps.advance(1ms);
  ASSERT_TRUE(waitUntil([&] { return !landedReloads.isEmpty(); }, FakeService::kDefaultWait));
  EXPECT_EQ(landedReloads, QStringList{shownSession + "#1"});
  EXPECT_EQ(shown(msgId).text, QStringLiteral("连接中断，服务端仍在处理这一轮，结果稍后自动出现…"));
}

// The stream broke after part of the answer; the re-sent round answers from the start, so its
// text takes the place of the broken attempt's instead of following it in the same bubble.
TEST_F(StreamTransportTest, ARetriedRoundsAnswerReplacesTheBrokenAttemptsText) {
  const auto event = [](const QJsonObject& object) {
    return "data: " + QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n\n";
  };
  fake.on(
      "POST", eventsPath,
      QList<FakeReply>{
          FakeReply::stream({event({{"type", "thinking"}, {"content", "先想想"}}),
                             event({{"type", "chunk"}, {"content", "半截的回答。"}}), ": keep\n"})
              .disconnectingAfter(2),
          FakeReply::stream({event({{"type", "chunk"}, {"content", "完整的回答。"}}),
                             event({{"type", "done"}, {"msg_id", "srv-1"}})})});
  LogCapture log(QStringLiteral("SSEStream"));
  const QString msgId = sendTurn();
  ASSERT_TRUE(waitForLogStarting(log, "🔁 retry attempt=1"));
  EXPECT_TRUE(shown(msgId).text.contains(QStringLiteral("半截")));
  steps.advance(2s);
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 2));
  ASSERT_TRUE(waitUntil([&] { return !shown(msgId).isStreaming; }, FakeService::kDefaultWait));
  EXPECT_EQ(shown(msgId).text, QStringLiteral("完整的回答。"));
  EXPECT_EQ(shown(msgId).resends, 1) << "a service that keeps each attempt holds the round twice";
  for (const ContentBlock& block : shown(msgId).contentBlocks)
    EXPECT_FALSE(block.text.contains(QStringLiteral("半截")));
}

TEST_F(StreamTransportTest, TheEndOfTheLastAttemptChoosesTheFailureText) {
  const QString noText = QStringLiteral("(none)");
  const struct {
    const char* name;
    std::optional<QString> transportError;
    bool cancelled;
    int attempt;
    bool withSession;
    QString text;
    bool answered = false;  // events of the reply arrived before the attempt ended
    bool ended = false;     // the reply had its "done" before the transfer ended
  } cases[] = {
      {"refused after two retries", "Connection refused", false, 2, true,
       "网络异常，消息未送达（已重试 2 次）。请重新发送。"},
      {"refused at once, no session", "Connection refused", false, 0, false,
       "网络异常，消息未送达。请重新发送。"},
      {"no answer after two retries", std::nullopt, false, 2, true,
       "服务无响应，已重试 2 次仍失败。请重新发送。"},
      {"cut after part of the reply, after two retries", std::nullopt, false, 2, true,
       "连接中断，已重试 2 次仍失败。请重新发送。", true},
      {"broken connection after part of the reply, after two retries", "Connection closed", false,
       2, true, "连接中断，已重试 2 次仍失败。请重新发送。", true},
      {"cancelled", "Operation canceled", true, 0, true, noText},
      {"broken connection after the reply's done", "Connection closed", false, 0, true, "答完。",
       true, true},
  };
  fake.on("GET", roundStatusPath, FakeReply::json(QJsonObject{{"status", "unknown"}}));
  for (const auto& c : cases) {
    showSession(shownSession, {userMessage("a1-user", "问"),
                               assistantMessage("a1", c.ended ? "答完。" : QString(), !c.ended)});
    sendStream(shownSession, "a1");
    LogCapture log(QStringLiteral("SSEStream"));
    const qsizetype before = requestsTo(roundStatusPath).size();
    ChatStreamEnd end;
    end.msgId = "a1";
    end.owner = engineSteps(*engine).workOwner();
    if (c.withSession) end.sessionId = shownSession;
    end.transportError = c.transportError;
    end.cancelled = c.cancelled;
    end.answered = c.answered;
    end.attempt = c.attempt;
    end.maxRetries = ChatEngineTimings::streamMaxRetries;

    roundKeeperOf(*engine).decideStreamRetryOrFinish(end);

    ASSERT_TRUE(waitUntil([&] { return !shown("a1").text.isEmpty() || c.text == noText; },
                          FakeService::kDefaultWait))
        << c.name;
    EXPECT_EQ(shown("a1").text, c.text == noText ? QString() : c.text) << c.name;
    EXPECT_FALSE(shown("a1").isStreaming) << c.name;
    EXPECT_EQ(logHas(log, "❌ error: "), c.transportError && !c.cancelled) << c.name;
    // Only a round with a session is asked about before its failure shows.
    EXPECT_EQ(requestsTo(roundStatusPath).size() - before,
              c.withSession && c.text != noText && !c.ended)
        << c.name;
    if (c.ended) EXPECT_FALSE(shown("a1").failure) << c.name;
    engine->stop();
  }
}

TEST_F(StreamTransportTest, ClientErrorsSettleTheRoundAsTheirHeadersSay) {
  const QString removed = QStringLiteral("(removed)");
  const struct {
    const char* name;
    FakeReply reply;
    QString text;  // the reply bubble's text afterwards
    QStringList toasts = {};
    QStringList returned = {};
    QStringList landed = {};
  } cases[] = {
      {"403 with a detail", FakeReply::json(QJsonObject{{"detail", "无权限"}}, 403), "无权限"},
      {"401 without a body", FakeReply::raw(401, {}), "请求被拒绝（401），请稍后再试或重新登录。"},
      {"409 without round headers", FakeReply::raw(409, "busy"),
       "请求被拒绝（409），请稍后再试或重新登录。"},
      {"409 duplicate replayed",
       FakeReply::raw(409, {})
           .withHeader("X-Round-Duplicate", " done ")
           .withHeader("X-Round-Replay", "1"),
       "",
       {},
       {},
       {shownSession + "#1"}},
      {"409 duplicate not accepted",
       FakeReply::raw(409, {}).withHeader("X-Round-Duplicate", "done"),
       removed,
       {"info 5000ms 这条消息刚刚已经发过了，没有重跑；上一次的结果会出现在这个会话里。"},
       {},
       {shownSession + "#1"}},
      {"409 busy",
       FakeReply::raw(409, {}).withHeader("X-Round-In-Flight", "1"),
       removed,
       {"info 8000ms 上一轮还在进行中，这条没有发出去；上一轮的结果会自己落到这个会话里。"},
       {"问题"},
       {shownSession + "#1"}},
      {"409 busy after a batch was cancelled, with a detail",
       FakeReply::json(QJsonObject{{"detail", "批量已停"}}, 409)
           .withHeader("X-Round-In-Flight", "1")
           .withHeader("X-Batch-Cancelled", "1"),
       removed,
       {"info 8000ms 批量已停"},
       {},
       {shownSession + "#1"}},
  };
  fake.on("GET", roundStatusPath, FakeReply::json(QJsonObject{{"status", "done"}}));
  for (const auto& c : cases) {
    fake.on("POST", eventsPath, c.reply);
    toasts.clear();
    returnedTexts.clear();
    landedReloads.clear();
    const QString msgId = sendTurn();

    ASSERT_TRUE(waitUntilSettled(shownSession)) << c.name;
    ASSERT_TRUE(waitUntil([&] { return landedReloads.size() >= c.landed.size(); },
                          FakeService::kDefaultWait))
        << c.name;
    if (c.text == removed) {
      EXPECT_TRUE(engine->messages().isEmpty()) << c.name;
    } else {
      EXPECT_EQ(shown(msgId).text, c.text) << c.name;
      EXPECT_FALSE(shown(msgId).isStreaming) << c.name;
      // A refusal is the reply's end state; a replayed duplicate's answer is still to come.
      EXPECT_EQ(shown(msgId).failure,
                c.text.isEmpty() ? std::nullopt : std::optional<QString>(c.text))
          << c.name;
    }
    EXPECT_EQ(toasts, c.toasts) << c.name;
    EXPECT_EQ(returnedTexts, c.returned) << c.name;
    EXPECT_EQ(landedReloads, c.landed) << c.name;
  }
}

TEST_F(StreamTransportTest, AStreamOfASessionOffScreenKeepsItsRetry) {
  const auto gate = newGate();
  // The stream is under way, held at its gate, before its route is replaced.
  auto held = std::make_shared<std::atomic_bool>(false);
  FakeReply first = FakeReply::events({chunk("x")}).gatedBy(gate);
  first.beforeChunk = [held](qsizetype) { *held = true; };
  fake.on("POST", eventsPath, first);
  LogCapture log(QStringLiteral("SSEStream"));
  const QString msgId = sendTurn();
  ASSERT_TRUE(waitUntil([&] { return held->load(); }));
  // The user moves to another session; the turn's messages wait in the cache.
  engine->saveCache(shownSession);
  showSession(otherSession, {});
  fake.on("POST", eventsPath, FakeReply::events({chunk("答完。"), done()}));

  gate->close();

  ASSERT_TRUE(waitForLogStarting(log, "🔁 retry attempt=1 delay=2.0s"));
  steps.advance(2s);
  ASSERT_TRUE(waitUntilSettled(shownSession));
  const ChatMessage cached =
      engineRecords(*engine).caches.messages().value(shownSession).constLast();
  EXPECT_EQ(cached.id, msgId);
  EXPECT_EQ(cached.text, QStringLiteral("答完。"));
  EXPECT_FALSE(cached.isStreaming);
}

TEST_F(StreamTransportTest, AfterAConfirmationCardTheStreamIsNeverSentAgain) {
  // The stream breaks off after the card, without its end.
  fake.on("POST", eventsPath,
          FakeReply::events({QJsonObject{{"type", "confirm_action"}, {"handle_id", "h-1"}}})
              .withDelay(50ms));
  LogCapture log(QStringLiteral("SSEStream"));
  const QString msgId = sendTurn();

  ASSERT_TRUE(waitUntilSettled(shownSession));
  EXPECT_TRUE(log.messages().contains(
      QStringLiteral("⛔️ 已下发确认卡，跳过自动重试 msgId=") + msgId.left(8)));
  steps.advance(10s);
  drainMainQueue();
  EXPECT_EQ(requestsTo(eventsPath).size(), 1);
  EXPECT_FALSE(shown(msgId).isStreaming);
}

// A round that ends without its answer carries that end itself, in the shown message and in the
// session cache: what it had streamed stays, the failure text beside it, and its "用时" stays.
TEST_F(StreamTransportTest, ARoundThatEndsWithoutItsAnswerKeepsWhatItWroteAndSaysItFailed) {
  QList<QByteArray> cut;
  QString partial;
  for (int i = 0; i < 40; ++i) {
    const QString piece = QStringLiteral("第%1段。").arg(i);
    cut.append("data: " + QJsonDocument(chunk(piece)).toJson(QJsonDocument::Compact) + "\n\n");
    partial += piece;
  }
  cut.append(": end of the body, no done\n\n");
  const QString noAnswer = QStringLiteral("服务无响应，已重试 2 次仍失败。请重新发送。");
  const QString cutOff = QStringLiteral("连接中断，已重试 2 次仍失败。请重新发送。");
  const QString refused = QStringLiteral("请求被拒绝（401），请稍后再试或重新登录。");
  const struct {
    const char* name;
    std::optional<FakeReply> reply;  // none: 40 chunks and no done, on every attempt
    QString text;
    QString failure;
    int resends;  // the times the round went out again on its own
  } cases[] = {
      {"40 chunks and no done, on every attempt", std::nullopt, partial, cutOff, 2},
      {"500 on every attempt", FakeReply::raw(500, "oops"), noAnswer, noAnswer, 2},
      {"401", FakeReply::raw(401, {}), refused, refused, 0},
  };
  // The service cannot say how the round went.
  fake.on("GET", roundStatusPath, FakeReply::json(QJsonObject{}));
  for (const auto& c : cases) {
    QList<std::shared_ptr<StreamGate>> attempts;
    if (c.reply) {
      fake.on("POST", eventsPath, *c.reply);
    } else {
      QList<FakeReply> replies;
      for (int i = 0; i < 3; ++i) {
        attempts.append(newGate());
        replies.append(FakeReply::stream(cut).gatedBy(attempts.constLast()));
      }
      fake.on("POST", eventsPath, replies);
    }
    LogCapture log(QStringLiteral("SSEStream"));
    const qsizetype asked = requestsTo(eventsPath).size();
    const QString msgId = sendTurn();
    for (qsizetype i = 0; i < attempts.size(); ++i) {
      ASSERT_TRUE(waitForRequestsTo(eventsPath, asked + i + 1)) << c.name;
      // The attempt's 40 chunks arrive and are shown before its body ends without a done.
      attempts[i]->release(40);
      ASSERT_TRUE(waitUntil([&] {
        return liveRounds(*engine).assemblies().value(shownSession).rawText.contains(partial);
      }));
      steps.advance(ChatEngineTimings::publishDelay);
      ASSERT_EQ(shown(msgId).text, partial) << c.name;
      attempts[i]->release(1);
      if (i < 2) {
        ASSERT_TRUE(waitForLogStarting(log, QStringLiteral("🔁 retry attempt=%1").arg(i + 1)));
        steps.advance(i == 0 ? 2s : 5s);
      }
    }
    for (int retry = 1; retry <= 2 && c.text == noAnswer; ++retry) {
      ASSERT_TRUE(waitForLogStarting(log, QStringLiteral("🔁 retry attempt=%1").arg(retry)))
          << c.name;
      steps.advance(retry == 1 ? 2s : 5s);
    }
    // The service is asked about the round, cannot say, and the failure stands.
    ASSERT_TRUE(waitUntil([&] { return shown(msgId).failure && shown(msgId).text == c.text; },
                          FakeService::kDefaultWait))
        << c.name;
    ASSERT_TRUE(waitUntilSettled(shownSession)) << c.name;
    const ChatMessage message = shown(msgId);
    EXPECT_EQ(message.text, c.text) << c.name;
    EXPECT_EQ(message.failure, c.failure) << c.name;
    EXPECT_FALSE(message.isStreaming) << c.name;
    EXPECT_TRUE(message.elapsedSeconds && *message.elapsedSeconds >= 0) << c.name;
    // The failed reply is on disk before the user leaves the session, as a finished one is.
    ASSERT_TRUE(engine->cacheStore().waitForIdle(10'000));
    const std::optional<QList<ChatMessage>> written =
        SessionCacheStore::readMessagesFile(engine->cacheStore().messagesFile(shownSession), {});
    ASSERT_TRUE(written && !written->isEmpty()) << c.name;
    EXPECT_EQ(written->constLast().failure, c.failure) << c.name;
    engine->saveCache(shownSession);
    ASSERT_TRUE(engine->cacheStore().waitForIdle(10'000));
    const std::optional<QList<ChatMessage>> cached =
        SessionCacheStore::readMessagesFile(engine->cacheStore().messagesFile(shownSession), {});
    ASSERT_TRUE(cached && !cached->isEmpty()) << c.name;
    EXPECT_EQ(cached->constLast().failure, c.failure) << c.name;
    EXPECT_EQ(cached->constLast().text, c.text) << c.name;
    EXPECT_EQ(cached->constLast().resends, c.resends) << c.name;
  }
}

// What arrived of a round that ends without its answer is what the reply keeps, in its text and
// in the blocks the bubble draws, with no publish run by the clock: the text held for its
// sentence too, whether the stream was cut on every attempt, the service then said the round
// failed, or the user stopped it; the session's cache keeps the same.
TEST_F(StreamTransportTest, TheTextThatArrivedBeforeARoundEndsIsWhatItsReplyKeeps) {
  const QString arrived = QStringLiteral("第一句。半句没写完");
  const auto textOfBlocks = [](const ChatMessage& message) {
    QString text;
    for (const ContentBlock& block : message.contentBlocks)
      if (block.type == ContentBlockType::text) text += block.text;
    return text;
  };
  enum class End { cut, stopped };
  const struct {
    const char* name;
    End end;
    QJsonObject roundStatus;
    std::optional<QString> failure;
  } cases[] = {
      {"cut on every attempt",
       End::cut,
       {},
       QStringLiteral("连接中断，已重试 2 次仍失败。请重新发送。")},
      {"cut, and the service says the round failed",
       End::cut,
       {{"status", "error"}},
       QStringLiteral("这轮处理未能完成，请重新发送。")},
      {"stopped by the user", End::stopped, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    fake.on("GET", roundStatusPath, FakeReply::json(c.roundStatus));
    const auto gate = newGate();
    if (c.end == End::stopped)
      fake.on(
          "POST", eventsPath,
          FakeReply::stream(
              {"data: " + QJsonDocument(chunk("第一句。")).toJson(QJsonDocument::Compact) + "\n\n",
               "data: " + QJsonDocument(chunk("半句没写完")).toJson(QJsonDocument::Compact) +
                   "\n\n",
               ": held\n\n"})
              .gatedBy(gate));
    else
      fake.on("POST", eventsPath, FakeReply::events({chunk("第一句。"), chunk("半句没写完")}));
    LogCapture log(QStringLiteral("SSEStream"));
    const QString msgId = sendTurn();
    if (c.end == End::stopped) {
      gate->release(2);
      ASSERT_TRUE(waitUntil([&] {
        return liveRounds(*engine).assemblies().value(shownSession).rawText == arrived;
      })) << c.name;
      engine->stop();
    } else {
      for (int retry = 1; retry <= 2; ++retry) {
        ASSERT_TRUE(waitForLogStarting(log, QStringLiteral("🔁 retry attempt=%1").arg(retry)))
            << c.name;
        steps.advance(retry == 1 ? 2s : 5s);
      }
    }
    ASSERT_TRUE(waitUntilSettled(shownSession)) << c.name;
    if (c.failure)
      ASSERT_TRUE(
          waitUntil([&] { return shown(msgId).failure == c.failure; }, FakeService::kDefaultWait))
          << c.name;
    const ChatMessage message = shown(msgId);
    EXPECT_EQ(message.text, arrived) << c.name;
    EXPECT_EQ(textOfBlocks(message), arrived) << c.name;
    EXPECT_EQ(message.stopped, c.end == End::stopped) << c.name;
    EXPECT_FALSE(message.isStreaming) << c.name;
    engine->saveCache(shownSession);
    ASSERT_TRUE(engine->cacheStore().waitForIdle(10'000));
    const std::optional<QList<ChatMessage>> cached =
        SessionCacheStore::readMessagesFile(engine->cacheStore().messagesFile(shownSession), {});
    ASSERT_TRUE(cached && !cached->isEmpty()) << c.name;
    EXPECT_EQ(cached->constLast().text, arrived) << c.name;
    EXPECT_EQ(textOfBlocks(cached->constLast()), arrived) << c.name;
    EXPECT_EQ(cached->constLast().failure, c.failure) << c.name;
    gate->close();
  }
}

// "用时" is measured on the monotonic clock: the wall clock moved three days forward or back in
// the middle of a round changes nothing, and no time is ever below zero.
TEST_F(StreamTransportTest, AWallClockJumpMidRoundLeavesTheElapsedTimeAlone) {
  for (const qint64 jump : {qint64(3) * 24 * 3600 * 1000, -qint64(3) * 24 * 3600 * 1000}) {
    SCOPED_TRACE(jump);
    const auto gate = newGate();
    auto first = std::make_shared<std::atomic_bool>(false);
    FakeReply reply =
        FakeReply::events({chunk("先写一半，"), chunk("再写完。"), done()}).gatedBy(gate);
    reply.beforeChunk = [first](qsizetype index) {
      if (index == 1) *first = true;
    };
    fake.on("POST", eventsPath, reply);
    const QString msgId = sendTurn();
    gate->release(1);
    ASSERT_TRUE(waitUntil([&] { return first->load(); }));
    clock.advanceMSecs(jump);
    gate->open();
    ASSERT_TRUE(waitUntilSettled(shownSession));
    const std::optional<double> elapsed = shown(msgId).elapsedSeconds;
    ASSERT_TRUE(elapsed);
    EXPECT_GE(*elapsed, 0);
    EXPECT_LT(*elapsed, 600) << "a few seconds of the round, not the jump";
  }
}

}  // namespace
