#include "TaskRunnerTestBed.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/FeishuTask.h"
#include "chat/engine/ScheduledTask.h"
#include "chat/engine/ScheduledTaskOutcomeTracker.h"
#include "chat/engine/TaskAgentStream.h"
#include "chat/engine/TaskRequestBodies.h"
#include "platform/DeploymentSettings.h"
#include "support/QtWarnings.h"
#include "support/QueuedFailure.h"
#include "support/StreamGate.h"

namespace {

using namespace std::chrono_literals;
using Outcome = ScheduledTaskOutcome;

QJsonObject streamObject(const char* json) {
  return QJsonDocument::fromJson(json).object();
}

TEST(TaskOutcomeTracker, EventsResolveByTheFirstRuleThatApplies) {
  const struct {
    const char* name;
    QList<const char*> events;
    std::optional<QString> transportError;
    Outcome outcome;
  } cases[] = {
      {"chunks join without separator",
       {R"({"type":"chunk","content":"你好"})", R"({"type":"tool_call","content":"x"})",
        R"({"type":"chunk","content":"世界"})"},
       std::nullopt,
       Outcome::completed(QStringLiteral("你好世界"))},
      {"no chunk at all", {R"({"type":"done"})"}, std::nullopt, Outcome::completed({})},
      {"the last error wins",
       {R"({"type":"error","content":"一"})", R"({"type":"error","content":"二"})"},
       QStringLiteral("lost"),
       Outcome::failed(QStringLiteral("二"))},
      {"quota without text or error",
       {R"({"type":"done","stop_reason":"quota_exhausted"})"},
       std::nullopt,
       Outcome::quotaExhausted(QStringLiteral("今日额度已用尽，本次定时任务未执行。"))},
      {"quota with text",
       {R"({"type":"chunk","content":"额度"})", R"({"stop_reason":"quota_exhausted"})"},
       std::nullopt,
       Outcome::quotaExhausted(QStringLiteral("额度"))},
      {"quota with an error",
       {R"({"type":"chunk","content":"t"})",
        R"({"type":"error","content":"用尽","stop_reason":"quota_exhausted"})"},
       QStringLiteral("lost"),
       Outcome::quotaExhausted(QStringLiteral("用尽"))},
      {"a transport error after some text",
       {R"({"type":"chunk","content":"半"})"},
       QStringLiteral("cut off"),
       Outcome::failed(QStringLiteral("cut off"))},
      {"content of another type is no chunk",
       {R"({"type":"chunk","content":3})"},
       std::nullopt,
       Outcome::completed({})},
  };
  for (const auto& c : cases) {
    ScheduledTaskOutcomeTracker tracker;
    for (const char* event : c.events) tracker.consume(streamObject(event));
    EXPECT_EQ(tracker.resolve(c.transportError), c.outcome) << c.name;
  }
}

TEST(TaskOutcomeTracker, ARefusedStatusIsDescribedAndWinsOverEverything) {
  const QString longBody = QString(250, u'长');
  const struct {
    int status;
    std::optional<QString> kind;
    QString body;
    std::optional<QString> text;
  } cases[] = {
      {409, QStringLiteral("in_flight"), QStringLiteral("  \n 已有一轮 \n"),
       QStringLiteral("HTTP 409：本轮未执行，服务端判为重复请求（in_flight）：已有一轮")},
      {500, std::nullopt, QString(), QStringLiteral("HTTP 500：本轮未执行")},
      {409, QString(), QStringLiteral("busy"), QStringLiteral("HTTP 409：本轮未执行：busy")},
      {409, std::nullopt, longBody, QStringLiteral("HTTP 409：本轮未执行：") + QString(200, u'长')},
      {200, QStringLiteral("replay"), QStringLiteral("ok"), std::nullopt},
  };
  for (const auto& c : cases) {
    ScheduledTaskOutcomeTracker tracker;
    tracker.consume(
        streamObject(R"({"type":"error","content":"e","stop_reason":"quota_exhausted"})"));
    tracker.noteHTTPRejection(c.status, c.kind, c.body);
    EXPECT_EQ(tracker.httpRejection, c.text) << c.status;
    if (c.text) EXPECT_EQ(tracker.resolve(std::nullopt), Outcome::failed(*c.text));
  }
}

TEST(TaskRequestBodies, PushedTaskCarriesItsBackgroundAndThePlaceholder) {
  const std::optional<TaskData> task = TaskData::fromFrame(streamObject(R"({
      "type":"task","task_id":"t-1","user_input":"整理周报","memories":[
        {"content":"m1"},{"content":""},{"other":1},{"content":"m4"},{"content":"m5"},
        {"content":"m6"},{"content":"m7"}]})"));
  ASSERT_TRUE(task);
  EXPECT_EQ(task->taskType, QStringLiteral("agent"));
  EXPECT_EQ(task->raw.value(QStringLiteral("task_type")).toString(), QStringLiteral("agent"));

  const QJsonObject body = TaskRequestBodies::pushedTask(*task, QStringLiteral("om_1"));
  EXPECT_EQ(body, streamObject(R"({"max_tokens":8192,"business_module":"agent","messages":[
      {"role":"user","content":"背景信息：\nm1\n\nm4\nm5"},
      {"role":"assistant","content":"已了解背景信息，请告诉我任务。"},
      {"role":"user","content":"任务ID: t-1\n飞书消息ID（用于实时进度更新）: om_1\n请在每个关键步骤完成后，通过 feishu_update action 更新该消息。\n\n整理周报"}]})"));

  TaskData plain = *task;
  plain.raw.insert(QStringLiteral("memories"), QJsonArray{QJsonObject{{"content", "m"}}, 3});
  EXPECT_EQ(TaskRequestBodies::pushedTask(plain, std::nullopt)
                .value(QStringLiteral("messages"))
                .toArray(),
            (QJsonArray{QJsonObject{{"role", "user"}, {"content", "任务ID: t-1\n\n整理周报"}}}));
}

TEST(TaskRequestBodies, FeishuAndScheduledBodies) {
  const std::optional<FeishuTask> withChat = FeishuTask::fromFrame(streamObject(
      R"({"union_id":"on_1","message_id":"m","content":"{\"text\":\"你好\"}","chat_id":"oc_9",
          "chat_type":"group","loading_message_id":"lm"})"));
  ASSERT_TRUE(withChat);
  EXPECT_EQ(TaskRequestBodies::feishuTask(*withChat, QStringLiteral("lm"),
                                          QStringLiteral("## 用户记忆\n{}")),
            streamObject(R"({"messages":[{"role":"user","content":"你好"}],"max_tokens":8192,
                "session_id":"feishu_oc_9","union_id":"on_1","chat_id":"oc_9","chat_type":"group",
                "loading_message_id":"lm","business_module":"agent",
                "extra_context":"## 用户记忆\n{}"})"));

  const std::optional<FeishuTask> bare = FeishuTask::fromFrame(
      streamObject(R"({"union_id":"on_1","message_id":"m","content":"{\"text\":3}"})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(TaskRequestBodies::feishuTask(*bare, QString(), QString()),
            streamObject(R"({"messages":[{"role":"user","content":"{\"text\":3}"}],
                "max_tokens":8192,"session_id":"feishu_on_1","union_id":"on_1","chat_id":"on_1",
                "chat_type":"p2p","loading_message_id":"","business_module":"agent"})"));

  const std::optional<ScheduledTask> scheduled = ScheduledTask::fromFrame(
      streamObject(R"({"pending_task_id":7,"action_prompt":"写日报","session_id":"s1"})"));
  ASSERT_TRUE(scheduled);
  const QJsonArray caps{"action_card", "param_panel", "expert_model_picker"};
  EXPECT_EQ(
      TaskRequestBodies::scheduledTask(*scheduled, caps),
      (QJsonObject{{"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", "写日报"}}}},
                   {"max_tokens", 8192},
                   {"client_caps", caps},
                   {"session_id", "s1"}}));
  ScheduledTask withoutSession = *scheduled;
  withoutSession.sessionId = QString();
  EXPECT_FALSE(TaskRequestBodies::scheduledTask(withoutSession, caps).contains("session_id"));
}

class TaskStreamTest : public TaskRunnerTestBed {
 protected:
  struct Run {
    QList<QJsonObject> events;
    std::optional<Outcome> outcome;
    int endHooks = 0;
    QStringList errors;
    QPointer<TaskAgentStream> stream;
  };

  std::shared_ptr<Run> startRun(ServiceEndpoint& endpoint) {
    const auto run = std::make_shared<Run>();
    run->stream = TaskAgentStream::start(
        {.endpoint = endpoint,
         .session = client->session(),
         .schedule = steps.scheduler(),
         .logError = [run](const QString& message) { run->errors.append(message); }},
        QJsonObject{{"probe", 1}}, [run](const QJsonObject& event) { run->events.append(event); },
        [run] { ++run->endHooks; }, [run](const Outcome& outcome) { run->outcome = outcome; });
    return run;
  }
};

TEST_F(TaskStreamTest, APostWithTheClientHeadersWhoseEventsReachTheHandler) {
  const QByteArray unfinished = "data: {\"type\":\"chunk\",\"content\":\"丢\"}";
  fake.on("POST", eventsPath,
          FakeReply::stream({eventLine({{"type", "chunk"}, {"content", "答"}}), "data: {broken\n",
                             "data: {\"type\":\"chunk\",\"content\":\"案\"}\n", unfinished}));
  const auto run = startRun(*client);
  ASSERT_TRUE(waitUntil([&] { return run->outcome.has_value(); }));

  EXPECT_EQ(*run->outcome, Outcome::completed(QStringLiteral("答案")));
  EXPECT_EQ(run->events.size(), 2);
  EXPECT_EQ(run->endHooks, 1);
  ASSERT_EQ(run->errors.size(), 2);
  EXPECT_TRUE(run->errors[0].startsWith(QStringLiteral("[TaskPoll] ⚠️ ")))
      << run->errors[0].toStdString();
  EXPECT_EQ(
      run->errors[1],
      QStringLiteral(
          "[TaskPoll] ⚠️ 流结束时有一段没等到换行的残帧，已丢弃 bytes=%1")
          .arg(unfinished.size()));

  const RecordedRequest request = requestsTo(eventsPath).first();
  EXPECT_EQ(request.json(), (QJsonObject{{"probe", 1}}));
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("X-Client-OS"), "macos");
  expectCommonHeaders(request, QStringLiteral("token-1"), QString());
}

TEST_F(TaskStreamTest, ARefusedReplyFailsWhateverItsBodyHolds) {
  fake.on("POST", eventsPath,
          FakeReply::raw(409, "\n data: {\"type\":\"chunk\",\"content\":\"x\"}\n ")
              .withHeader("X-Round-Duplicate", "in_flight"));
  const auto run = startRun(*client);
  ASSERT_TRUE(waitUntil([&] { return run->outcome.has_value(); }));
  EXPECT_EQ(*run->outcome,
            Outcome::failed(QStringLiteral("HTTP 409：本轮未执行，服务端判为重复请求（in_flight）："
                                           "data: {\"type\":\"chunk\",\"content\":\"x\"}")));
  EXPECT_TRUE(run->events.isEmpty());
}

TEST_F(TaskStreamTest, OfARefusedBodyOnlyItsStartIsKept) {
  const struct {
    const char* name;
    QByteArray body;
    QString text;
  } cases[] = {
      // The text describes at most 200 characters of the body anyway.
      {"long body", QByteArray(1 << 20, 'x'),
       QStringLiteral("HTTP 500：本轮未执行：") + QString(200, u'x')},
      // What lies past the kept bytes is never read, not even after blanks that are trimmed.
      {"text past the kept bytes", QByteArray(ChatEngineTimings::streamErrorBodyKeep, ' ') + "尾巴",
       QStringLiteral("HTTP 500：本轮未执行")},
  };
  for (const auto& c : cases) {
    fake.on("POST", eventsPath, FakeReply::raw(500, c.body));
    const auto run = startRun(*client);
    ASSERT_TRUE(waitUntil([&] { return run->outcome.has_value(); })) << c.name;
    EXPECT_EQ(*run->outcome, Outcome::failed(c.text)) << c.name;
  }
}

TEST_F(TaskStreamTest, ACancelledRunEndsAtOnceWithoutItsEndHookOrLaterEvents) {
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", eventsPath,
          FakeReply::events(
              {{{"type", "error"}, {"content", "早"}}, {{"type", "chunk"}, {"content", "晚"}}})
              .gatedBy(gate));
  const auto run = startRun(*client);
  ASSERT_TRUE(run->stream);
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return run->events.size() == 1; }));

  run->stream->cancel();
  // Whatever the stream said before, the outcome is the cancel.
  ASSERT_TRUE(run->outcome);
  EXPECT_EQ(*run->outcome, Outcome::failed(TaskAgentStream::cancelledText()));
  EXPECT_EQ(TaskAgentStream::cancelledText(), QStringLiteral("任务已取消"));
  EXPECT_EQ(run->endHooks, 0);
  gate->open();
  const auto later = startRun(*client);
  ASSERT_TRUE(waitUntil([&] { return later->outcome.has_value(); }));
  EXPECT_EQ(run->events.size(), 1);
  // Once ended, a cancel does nothing.
  if (later->stream) later->stream->cancel();
  EXPECT_EQ(*later->outcome, Outcome::failed(QStringLiteral("早")));
}

// The service refuses the run while the main thread is busy, and the run is cancelled before
// the refusal is read: the run ends once, as cancelled, and Qt never reports a second error.
TEST_F(TaskStreamTest, ARunCancelledWhileItsRefusalIsOnItsWayEndsItsReplyOnce) {
  QueuedFailure failure;
  fake.on("POST", eventsPath, failure.responder(FakeReply::raw(503, "busy")));
  const QtWarnings warnings;
  const auto run = startRun(*client);
  ASSERT_TRUE(run->stream);
  const QPointer<QNetworkReply> reply = replyTo(client->session(), eventsPath);
  ASSERT_TRUE(reply);
  ASSERT_TRUE(failure.holdUntilQueued());

  run->stream->cancel();
  ASSERT_TRUE(waitUntil([&] { return reply.isNull(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(run->outcome, Outcome::failed(TaskAgentStream::cancelledText()));
  EXPECT_TRUE(run->errors.isEmpty());
  EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text().toStdString();
}

TEST_F(TaskStreamTest, AtTheDeadlineTheStreamIsCutAndLateEventsChangeNothing) {
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", eventsPath,
          FakeReply::events(
              {{{"type", "chunk"}, {"content", "早"}}, {{"type", "chunk"}, {"content", "晚"}}})
              .gatedBy(gate));
  const auto run = startRun(*client);
  gate->release();
  ASSERT_TRUE(waitUntil([&] { return run->events.size() == 1; }));

  steps.advance(ChatEngineTimings::taskStreamWait);
  ASSERT_TRUE(run->outcome);
  EXPECT_EQ(*run->outcome,
            Outcome::failed(QStringLiteral("等待 310 秒仍未收到流结束，结果不完整")));
  // A second run through the opened gate ends after the first one's late chunk was sent.
  gate->open();
  const auto later = startRun(*client);
  ASSERT_TRUE(waitUntil([&] { return later->outcome.has_value(); }));
  EXPECT_EQ(*later->outcome, Outcome::completed(QStringLiteral("早晚")));
  EXPECT_EQ(run->events.size(), 1);
  EXPECT_EQ(run->endHooks, 0);
}

TEST_F(TaskStreamTest, WithoutAServiceAddressNothingIsSent) {
  ConfigManager unconfigured(keychain, *settings, *diagnostics, DeploymentSettings::pointingAt({}));
  ServerlessAPIClient unconfiguredClient(unconfigured, keychain, *settings, *diagnostics, clock);
  const auto run = startRun(unconfiguredClient);
  ASSERT_TRUE(run->outcome);
  EXPECT_EQ(*run->outcome, Outcome::failed(QStringLiteral("服务地址未配置")));
  EXPECT_TRUE(fake.requests().isEmpty());
}

}  // namespace
