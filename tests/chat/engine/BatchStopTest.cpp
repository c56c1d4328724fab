#include "EngineTestBed.h"

#include "chat/engine/ChatEngineTimings.h"
#include "support/AwaitCompletion.h"
#include "support/LogCapture.h"

#include <QJsonDocument>

namespace {

using namespace std::chrono_literals;

class BatchStopTest : public EngineTestBed {
 protected:
  static inline const QString cancelPath = QStringLiteral("/api/native/chat/batch/cancel");
  static inline const QString requestLine =
      QStringLiteral("WebSocketChat: 🛑 请求停止批量处理 sid=session-");

  Completion<QString> stopBatch() {
    Completion<QString> reply;
    engine->stopBatch(QStringLiteral("session-1"), reply.receiver());
    return reply;
  }
};

TEST_F(BatchStopTest, EveryReplyGetsItsText) {
  struct Case {
    const char* name;
    FakeReply reply;
    QString text;
    QString log;
  };
  const Case cases[] = {
      {"stopped with some running",
       FakeReply::json(QJsonObject{{"cancelled", true}, {"stopped", 3}, {"inflight", 2}}),
       "已停下，3 项不再跑；2 项已开跑、停不住",
       "WebSocketChat: 🛑 批量已停 stopped=3 inflight=2"},
      {"stopped",
       FakeReply::json(QJsonObject{{"cancelled", true}, {"stopped", 4}, {"inflight", 0}}),
       "已停下，4 项不再跑", "WebSocketChat: 🛑 批量已停 stopped=4 inflight=0"},
      {"counts as text", FakeReply::json(QJsonObject{{"cancelled", true}, {"stopped", "3"}}),
       "已停下，0 项不再跑", "WebSocketChat: 🛑 批量已停 stopped=0 inflight=0"},
      {"already finished",
       FakeReply::json(QJsonObject{{"cancelled", false}, {"reason", "already_finished"}}),
       "这批已经跑完了",
       {}},
      {"nothing running",
       FakeReply::json(QJsonObject{{"cancelled", false}}),
       "当前没有在跑的批量处理",
       {}},
      {"cancelled as text",
       FakeReply::json(QJsonObject{{"cancelled", "true"}}),
       "当前没有在跑的批量处理",
       {}},
      {"body not json", FakeReply::raw(200, "oops"), "当前没有在跑的批量处理", {}},
      {"refused without detail", FakeReply::json(QJsonObject{}, 500), "停止失败（500）",
       "WebSocketChat: 🛑 停止批量被拒 code=500"},
      {"refused with detail", FakeReply::json(QJsonObject{{"detail", "无权停止这批任务"}}, 403),
       "无权停止这批任务", "WebSocketChat: 🛑 停止批量被拒 code=403"},
  };
  qsizetype sentBefore = 0;
  for (const Case& c : cases) {
    fake.on("POST", cancelPath, c.reply);
    LogCapture log(QStringLiteral("WebSocketChat"));
    const Completion<QString> reply = stopBatch();
    ASSERT_TRUE(reply.wait()) << c.name;
    EXPECT_EQ(reply.value(), c.text) << c.name;
    EXPECT_EQ(reply.calls(), 1) << c.name;
    QStringList expected{requestLine};
    if (!c.log.isEmpty()) expected.append(c.log);
    EXPECT_EQ(log.taggedMessages(), expected) << c.name;
    ASSERT_EQ(fake.requests().size(), sentBefore + 1) << c.name;
    sentBefore = fake.requests().size();
  }
  const RecordedRequest request = fake.requests().constLast();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
            (QJsonObject{{"session_id", "session-1"}}));
}

TEST_F(BatchStopTest, AServiceThatDoesNotAnswerInTimeGetsTheNetworkText) {
  fake.on("POST", cancelPath, FakeReply::json(QJsonObject{{"cancelled", true}}).withDelay(60s));
  LogCapture log(QStringLiteral("WebSocketChat"));
  const Completion<QString> reply = stopBatch();
  ASSERT_TRUE(fake.waitForRequests(1));

  steps.advance(ChatEngineTimings::batchCancelTimeout - 1ms);
  EXPECT_FALSE(reply.arrived());
  steps.advance(1ms);

  ASSERT_TRUE(reply.wait());
  EXPECT_EQ(reply.value(), QStringLiteral("没停成，网络不通。可以直接说一句「停一下」"));
  EXPECT_EQ(reply.calls(), 1);
  EXPECT_EQ(log.messages(), (QStringList{"🛑 请求停止批量处理 sid=session-",
                                         "🛑 停止批量失败：请求超时"}));
}

TEST_F(BatchStopTest, AnUnreachableServiceGetsTheNetworkText) {
  fake.stop();
  LogCapture log(QStringLiteral("WebSocketChat"));
  const Completion<QString> reply = stopBatch();
  ASSERT_TRUE(reply.wait());
  EXPECT_EQ(reply.value(), QStringLiteral("没停成，网络不通。可以直接说一句「停一下」"));
  ASSERT_EQ(log.messages().size(), 2);
  EXPECT_TRUE(log.messages()[1].startsWith("🛑 停止批量失败："));
  // The deadline of an answered request does nothing when it passes.
  steps.advance(ChatEngineTimings::batchCancelTimeout);
  EXPECT_EQ(reply.calls(), 1);
}

}  // namespace

namespace {

class UnusableBatchStopEndpoint : public ServiceEndpoint {
 public:
  QString apiBaseURL() const override { return QStringLiteral("not a base url"); }
  void applyCommonHeaders(QNetworkRequest&) const override {}
};

TEST_F(BatchStopTest, AnUnusableAddressAnswersAtOnceWithoutARequest) {
  UnusableBatchStopEndpoint endpoint;
  WebSocketChatService unusable(ChatEngineEnvironment{
      .config = *config,
      .endpoint = endpoint,
      .settings = *settings,
      .deviceToken = [] { return std::nullopt; },
      .clock = clock,
      .schedule = steps.scheduler(),
      .supportFolder = supportFolder(),
  });
  Completion<QString> reply;
  unusable.stopBatch(QStringLiteral("session-1"), reply.receiver());
  EXPECT_EQ(reply.value(), QStringLiteral("停止失败：地址无效"));
  EXPECT_TRUE(fake.requests().isEmpty());
}

}  // namespace
