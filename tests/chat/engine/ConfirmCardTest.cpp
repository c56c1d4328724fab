#include "StreamTestBed.h"
#include "chat/engine/ConfirmCardDesk.h"
#include "chat/engine/ConfirmCardState.h"
#include "chat/engine/ConfirmContinuation.h"
#include "chat/engine/ConfirmOutcome.h"
#include "chat/engine/EngineInside.h"
#include "chat/engine/FakeEngineNeighbours.h"
#include "chat/engine/ReproposeOutcome.h"
#include "chat/engine/RoundRegistry.h"

#include "support/AwaitCompletion.h"
#include "support/LogCapture.h"

namespace {

const QString kConfirmPath = QStringLiteral("/api/native/confirm_action");
const QString kReproposePath = QStringLiteral("/api/native/confirm_action/repropose");

class ConfirmCardTest : public EngineTestBed {
 protected:
  void SetUp() override {
    EngineTestBed::SetUp();
    client->setCachedToken(QStringLiteral("tok-1"));
  }

  ConfirmOutcome confirm(const QString& handleId, const std::optional<QString>& sessionId,
                         bool remember) {
    Completion<ConfirmOutcome> outcome;
    engine->confirmAction(handleId, sessionId, remember, outcome.receiver());
    EXPECT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.calls(), 1);
    return outcome.value().value_or(ConfirmOutcome{});
  }

  ReproposeOutcome repropose(const QString& handleId) {
    Completion<ReproposeOutcome> outcome;
    engine->reproposeAction(handleId, QStringLiteral("s1"), outcome.receiver());
    EXPECT_TRUE(outcome.wait());
    return outcome.value().value_or(ReproposeOutcome{});
  }

  QJsonObject lastBody() const { return fake.requests().constLast().json(); }
};

TEST_F(ConfirmCardTest, AConfirmReplyBecomesTheOutcomeTheCardShows) {
  const QString done = QStringLiteral("操作已执行成功");
  struct Case {
    const char* name;
    FakeReply reply;
    bool ok;
    QString message;
    ConfirmCardState state = ConfirmCardState::live;
    std::optional<ConfirmContinuation> continuation = std::nullopt;
  };
  const QList<Case> cases = {
      {"rows of data", FakeReply::json(QJsonObject{{"ok", true}, {"data", QJsonArray{1, 2, 3}}}),
       true, "操作已执行成功，返回 3 条数据"},
      {"data as text", FakeReply::json(QJsonObject{{"ok", true}, {"data", "  已提交审批 \n"}}),
       true, "已提交审批"},
      {"blank text", FakeReply::json(QJsonObject{{"ok", true}, {"data", " \n"}}), true, done},
      {"data as a number", FakeReply::json(QJsonObject{{"ok", true}, {"data", 4}}), true, done},
      {"no data", FakeReply::json(QJsonObject{{"ok", true}}), true, done},
      {"object message",
       FakeReply::json(QJsonObject{{"ok", true}, {"data", QJsonObject{{"message", "已发出"}}}}),
       true, "已发出"},
      {"blank message is not replaced by msg",
       FakeReply::json(
           QJsonObject{{"ok", true}, {"data", QJsonObject{{"message", " "}, {"msg", "别用我"}}}}),
       true, done},
      {"object msg",
       FakeReply::json(QJsonObject{{"ok", true}, {"data", QJsonObject{{"msg", "好"}}}}), true,
       "好"},
      {"refused and settled",
       FakeReply::json(QJsonObject{{"ok", false}, {"card_state", "resolved"}}, 403), false,
       "操作未执行（状态码 403）", ConfirmCardState::resolved},
      {"refused with a link to ask for the right",
       FakeReply::json(QJsonObject{{"ok", false}, {"apply_link", " https://apply.example/x "}},
                       403),
       false, "操作未执行（状态码 403）\n\n申请权限：https://apply.example/x"},
      {"error first",
       FakeReply::json(QJsonObject{{"ok", false}, {"error", "无权限"}, {"msg", "m"}}), false,
       "无权限"},
      {"then msg", FakeReply::json(QJsonObject{{"ok", false}, {"msg", "已过期"}}), false, "已过期"},
      {"ok as text is no ok", FakeReply::json(QJsonObject{{"ok", "true"}}), false,
       "操作未执行（状态码 200）"},
      {"body no json", FakeReply::raw(200, "<html>"), false, "操作未执行（状态码 200）"},
      {"continue with an id",
       FakeReply::json(QJsonObject{
           {"ok", true}, {"continue_turn", QJsonObject{{"text", " 接着发吧\n"}, {"id", "c-1"}}}}),
       true, done, ConfirmCardState::live,
       ConfirmContinuation{QStringLiteral("接着发吧"), QStringLiteral("c-1")}},
      {"continue without an id",
       FakeReply::json(QJsonObject{{"ok", false},
                                   {"card_state", "resolved"},
                                   {"error", "已拒绝"},
                                   {"continue_turn", QJsonObject{{"text", "换个办法"}}}}),
       false, "已拒绝", ConfirmCardState::resolved,
       ConfirmContinuation{QStringLiteral("换个办法"), QString()}},
      {"blank continuation",
       FakeReply::json(QJsonObject{{"ok", true}, {"continue_turn", QJsonObject{{"text", "  "}}}}),
       true, done},
  };
  int handle = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.on("POST", kConfirmPath, c.reply);
    // Each case is a card of its own: a handle once settled is not asked again.
    const ConfirmOutcome outcome =
        confirm(QStringLiteral("h-%1").arg(++handle), QStringLiteral("s1"), false);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(outcome.cardState, c.state);
    EXPECT_EQ(outcome.continuation, c.continuation);
  }
}

TEST_F(ConfirmCardTest, EachAnswerPostsItsBody) {
  fake.on("POST", kConfirmPath,
          FakeReply::json(QJsonObject{
              {"ok", true}, {"continue_turn", QJsonObject{{"text", "t"}, {"id", "c-9"}}}}));
  LogCapture log(QStringLiteral("WebSocketChat"));
  confirm(QStringLiteral("handle-12345"), QStringLiteral("s1"), false);
  EXPECT_EQ(lastBody(), (QJsonObject{{"handle_id", "handle-12345"}, {"session_id", "s1"}}));
  const RecordedRequest request = fake.requests().constLast();
  EXPECT_EQ(request.path, kConfirmPath);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  expectCommonHeaders(request, QStringLiteral("tok-1"), QString());
  EXPECT_EQ(
      log.messages(),
      QStringList{"🪪 confirmAction handle=handle-1 status=200 ok=true card=live continue=c-9"});

  confirm(QStringLiteral("h-2"), QStringLiteral(""), true);
  EXPECT_EQ(lastBody(), (QJsonObject{{"handle_id", "h-2"}, {"remember", true}}));

  fake.on("POST", kConfirmPath, FakeReply::json(QJsonObject{{"ok", true}, {"already_gone", true}}));
  log = LogCapture(QStringLiteral("WebSocketChat"));
  Completion<bool> rejected;
  engineSteps(*engine).rejectConfirm(QStringLiteral("h-3"), QStringLiteral("s1"),
                                     rejected.receiver());
  ASSERT_TRUE(rejected.wait());
  EXPECT_EQ(rejected.value(), true);
  EXPECT_EQ(lastBody(),
            (QJsonObject{{"handle_id", "h-3"}, {"session_id", "s1"}, {"reject", true}}));
  EXPECT_EQ(log.messages(),
            QStringList{"🪪 rejectConfirm handle=h-3 status=200 ok=true already_gone=true"});

  fake.on("POST", kReproposePath, FakeReply::json(QJsonObject{{"ok", false}}, 500));
  log = LogCapture(QStringLiteral("WebSocketChat"));
  EXPECT_EQ(repropose(QStringLiteral("h-4")).message, "重新发起失败（状态码 500）");
  EXPECT_EQ(fake.requests().constLast().path, kReproposePath);
  EXPECT_EQ(lastBody(), (QJsonObject{{"handle_id", "h-4"}, {"session_id", "s1"}}));
  EXPECT_EQ(log.messages(), QStringList{"🔁 repropose handle=h-4 status=500 ok=false"});
}

TEST_F(ConfirmCardTest, ReproposingAnExpiredCardGivesANewCardOrTheText) {
  const QJsonObject card{
      {"title", "删除文件"},
      {"actions", QJsonArray{QJsonObject{
                      {"label", "确认执行"}, {"kind", "confirm"}, {"handle_id", "h-new"}}}}};
  fake.on("POST", kReproposePath, FakeReply::json(QJsonObject{{"ok", true}, {"card", card}}));
  const ReproposeOutcome fresh = repropose(QStringLiteral("h-old"));
  ASSERT_TRUE(fresh.card.has_value());
  EXPECT_EQ(fresh.card->actions.constFirst().handleId, "h-new");
  EXPECT_EQ(fresh.card->receivedAt.toMSecsSinceEpoch(), clock.nowMSecsSinceEpoch());
  EXPECT_TRUE(fresh.message.isEmpty());

  struct Case {
    const char* name;
    FakeReply reply;
    QString message;
  };
  const Case cases[] = {
      {"no card", FakeReply::json(QJsonObject{{"ok", true}}),
       "已重新发起，但这张新卡没能显示出来，请重说一遍该操作"},
      {"a card without buttons",
       FakeReply::json(QJsonObject{{"ok", true}, {"card", QJsonObject{{"title", "x"}}}}),
       "已重新发起，但这张新卡没能显示出来，请重说一遍该操作"},
      {"error", FakeReply::json(QJsonObject{{"ok", false}, {"error", "已失效"}}), "已失效"},
      {"msg", FakeReply::json(QJsonObject{{"ok", false}, {"msg", "太久了"}}), "太久了"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.on("POST", kReproposePath, c.reply);
    const ReproposeOutcome outcome = repropose(QStringLiteral("h-old"));
    EXPECT_FALSE(outcome.card.has_value());
    EXPECT_EQ(outcome.message, c.message);
  }
}

TEST_F(ConfirmCardTest, WithoutSignInOrServiceNothingIsSentAndTheCardStands) {
  client->setCachedToken(std::nullopt);
  LogCapture log(QStringLiteral("WebSocketChat"));
  const ConfirmOutcome outcome = confirm(QStringLiteral("h-1"), QStringLiteral("s1"), true);
  EXPECT_EQ(outcome, ConfirmOutcome::failed(QStringLiteral("未登录或服务地址异常，请重试")));
  Completion<bool> rejected;
  engineSteps(*engine).rejectConfirm(QStringLiteral("handle-123456"), std::nullopt,
                                     rejected.receiver());
  EXPECT_EQ(rejected.value(), false);
  EXPECT_EQ(repropose(QStringLiteral("h-1")).message, "未登录或服务地址异常，请重试");
  EXPECT_TRUE(fake.requests().isEmpty());
  EXPECT_EQ(log.messages(), (QStringList{"⚠️ confirmAction: no token or URL",
                                         "⚠️ rejectConfirm: no token or URL handle=handle-1",
                                         "⚠️ reproposeAction: no token or URL"}));

  client->setCachedToken(QStringLiteral("tok-1"));
  fake.stop();
  const ConfirmOutcome unreachable = confirm(QStringLiteral("h-1"), QStringLiteral("s1"), false);
  EXPECT_FALSE(unreachable.ok);
  EXPECT_EQ(unreachable.cardState, ConfirmCardState::live);
  EXPECT_TRUE(unreachable.message.startsWith("网络异常：")) << unreachable.message.toStdString();
  EXPECT_TRUE(repropose(QStringLiteral("h-1")).message.startsWith("网络异常："));
}

TEST_F(ConfirmCardTest, RejectingACardDoesNotWaitAndABlankHandleSendsNothing) {
  fake.on("POST", kConfirmPath, FakeReply::json(QJsonObject{{"ok", true}}));
  LogCapture log;
  engine->rejectConfirmCard(QString(), QStringLiteral("s1"));
  engine->rejectConfirmCard(QStringLiteral("handle-777777"), std::nullopt);
  ASSERT_TRUE(fake.waitForRequests(1));
  ASSERT_TRUE(waitUntil([&] { return log.taggedMessages().size() >= 2; }));
  EXPECT_EQ(lastBody(), (QJsonObject{{"handle_id", "handle-777777"}, {"reject", true}}));
  EXPECT_EQ(log.taggedMessages(), (QStringList{"ConfirmCardRedeem: ✋ reject handle=handle-7 sid=-",
                                               "WebSocketChat: 🪪 rejectConfirm handle=handle-7 "
                                               "status=200 ok=true already_gone=false"}));
  EXPECT_EQ(fake.requests().size(), 1);
}

// A continuation turn goes out only in the session the user still looks at, once it is idle.
class ConfirmContinuationTest : public StreamTestBed {
 protected:
  void SetUp() override {
    // The bed's turn has its request under way, not stuck in its preparation.
    StreamTestBed::SetUp();
    FakeEngineNeighbours::of(*engine).localSessionBinding =
        [](const QString& id) -> std::optional<LocalSessionBinding> {
      if (id != QLatin1String("s1")) return std::nullopt;
      return LocalSessionBinding{.folderPath = QStringLiteral("/work/s1"), .excelFilePath = {}};
    };
  }

  // The continuation texts that went out as user turns of the shown session.
  QStringList sent() const {
    static const QStringList continuations{"接着做", "再来", "继续"};
    QStringList texts;
    for (const ChatMessage& message : engine->messages())
      if (message.role == ChatMessage::Role::user && continuations.contains(message.text))
        texts.append(message.text);
    return texts;
  }
};

TEST_F(ConfirmContinuationTest, AContinuationIsSentOnlyInTheShownIdleSession) {
  LogCapture log(QStringLiteral("ConfirmCardRedeem"));
  engine->redeemConfirmCard(std::nullopt, QStringLiteral("c-0"), shown);
  engine->redeemConfirmCard(QStringLiteral("接着做"), QStringLiteral("c-1"), QStringLiteral("s2"));
  engine->redeemConfirmCard(QStringLiteral("接着做"), QStringLiteral("c-2"), std::nullopt);
  engine->redeemConfirmCard(QStringLiteral("接着做"), QStringLiteral("c-3"), shown);
  EXPECT_TRUE(sent().isEmpty());
  EXPECT_TRUE(engineRecords(*engine).confirmCards.continuations().isEmpty());
  EXPECT_EQ(log.messages(),
            (QStringList{"↪︎ continue_turn 跳过：已切走会话 id=c-1",
                         "↪︎ continue_turn 跳过：已切走会话 id=c-2",
                         "↪︎ continue_turn 跳过：会话正在回复 id=c-3"}));

  send(R"({"type":"done"})");
  log = LogCapture(QStringLiteral("ConfirmCardRedeem"));
  engine->redeemConfirmCard(QStringLiteral("接着做"), QStringLiteral("c-4"), shown);
  EXPECT_EQ(sent(), QStringList{"接着做"});
  EXPECT_EQ(engineRecords(*engine).confirmCards.continuations().value(shown), "c-4");
  EXPECT_EQ(log.messages(), QStringList{"↪︎ continue_turn 发出 sid=s1 id=c-4"});

  // Once that round has ended, a card without an id continues too.
  engine->stop();
  engine->redeemConfirmCard(QStringLiteral("再来"), QString(), shown);
  EXPECT_EQ(sent().constLast(), "再来");
  // The stopped turn's continuation was never sent; the card without an id adds none.
  EXPECT_EQ(engineRecords(*engine).confirmCards.continuations(),
            (QHash<QString, QString>{{shown, "c-4"}}));
}

// A record whose message no longer streams does not hold the continuation back.
TEST_F(ConfirmContinuationTest, AStaleRecordIsDroppedFirst) {
  EngineDriver::shown(*engine).setMessages(
      {userMessage(), ChatMessage::make(reply, ChatMessage::Role::assistant, {}, false)});
  engine->redeemConfirmCard(QStringLiteral("继续"), QStringLiteral("c-5"), shown);
  EXPECT_EQ(sent(), QStringList{"继续"});
  // The session streams the continuation now, not the stale reply.
  EXPECT_NE(liveRounds(*engine).streams().value(shown).msgId, reply);
}

TEST_F(ConfirmContinuationTest, MessagesWithACardAreForgottenWhenTheirRoundEnds) {
  send(R"({"type":"confirm_action","handle_id":"h-1","service":"mail","subcommand":"send"})");
  EXPECT_TRUE(engineRecords(*engine).confirmCards.cardMessages().contains(reply));
  engineSteps(*engine).syncStreamingState();
  EXPECT_TRUE(engineRecords(*engine).confirmCards.cardMessages().contains(reply));
  send(R"({"type":"done"})");
  EXPECT_TRUE(engineRecords(*engine).confirmCards.cardMessages().isEmpty());
}

}  // namespace
