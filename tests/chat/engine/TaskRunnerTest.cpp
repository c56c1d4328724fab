#include "TaskRunnerTestBed.h"

#include "chat/engine/ChatEngineTimings.h"
#include "support/LogCapture.h"
#include "support/StreamGate.h"

namespace {

using namespace std::chrono_literals;

QJsonObject runnerFrame(const char* json) {
  return QJsonDocument::fromJson(json).object();
}

QJsonObject runnerChunk(const QString& text) {
  return {{"type", "chunk"}, {"content", text}};
}

QJsonObject runnerToolCall(const QString& tool) {
  return {{"type", "tool_call"}, {"tool_name", tool}};
}

class TaskRunnerTest : public TaskRunnerTestBed {};

TEST_F(TaskRunnerTest, APushedTaskAnswersThroughItsPlaceholderAndIsReported) {
  answerFeishu();
  fake.onAction(QStringLiteral("task_result"), FakeReply::envelope());
  fake.on("POST", eventsPath,
          FakeReply::events({runnerToolCall(QStringLiteral("read_file")), runnerChunk("周报"),
                             runnerChunk("已整理")}));
  runner->executeReceivedTask(runnerFrame(
      R"({"type":"task","task_id":"task-123456789","user_id":"on_me","user_input":"整理周报"})"));
  ASSERT_TRUE(fake.waitForAction(QStringLiteral("task_result")));
  ASSERT_TRUE(waitUntil([&] { return feishuCalls(QStringLiteral("update_message")).size() == 2; }));

  EXPECT_EQ(feishuCalls(QStringLiteral("send_message_card")),
            (QList<QJsonObject>{{{"receive_id", "on_me"},
                                 {"receive_id_type", "union_id"},
                                 {"content", "⏳ AI 正在处理，请稍候…"}}}));
  const QString prompt = lastPrompt(requestsTo(eventsPath).first());
  EXPECT_TRUE(prompt.contains(QStringLiteral("飞书消息ID（用于实时进度更新）: om_placeholder")))
      << prompt.toStdString();
  // Sent in this order; the fake's workers may take them in either.
  const QList<QJsonObject> updates = feishuCalls(QStringLiteral("update_message"));
  EXPECT_TRUE(updates.contains(QJsonObject{{"message_id", "om_placeholder"},
                                           {"content", "⚙️ 正在执行：read_file…"}}));
  EXPECT_TRUE(
      updates.contains(QJsonObject{{"message_id", "om_placeholder"}, {"content", "周报已整理"}}));
  EXPECT_EQ(fake.requestsFor(QStringLiteral("task_result")).first().query.queryItemValue("task_id"),
            QStringLiteral("task-123456789"));
  EXPECT_EQ(taskResults(),
            (QList<QJsonObject>{
                {{"status", "success"}, {"message", "周报已整理"}, {"agent", "server"}}}));
  EXPECT_EQ(bubbles, (QList<Bubble>{{"⏳ 正在处理：整理周报", BubbleColor::info, 120},
                                    {"任务完成 ✓", BubbleColor::success, 3}}));
  EXPECT_TRUE(debugLogText().contains(
      QStringLiteral("[TaskPoll] ← WebSocket 推送任务: task-123... type=agent\n")));
  EXPECT_TRUE(debugLogText().contains(QStringLiteral("[TaskPoll] ✓ 完成，len=5 userId=on_me\n")));
}

TEST_F(TaskRunnerTest, WithoutAPlaceholderEveryStepIsANewMessage) {
  answerFeishu({QStringLiteral("send_message_card")});
  fake.onAction(QStringLiteral("task_result"), FakeReply::envelope());
  fake.on("POST", eventsPath,
          FakeReply::events({runnerToolCall("a"), runnerToolCall("b"), runnerToolCall("c"),
                             runnerChunk("完成")}));
  runner->executeReceivedTask(
      runnerFrame(R"({"task_id":"t1","user_id":"on_me","user_input":"做事"})"));
  ASSERT_TRUE(waitUntil([&] { return feishuCalls(QStringLiteral("send_message")).size() == 4; }));
  QStringList texts;
  for (const QJsonObject& params : feishuCalls(QStringLiteral("send_message")))
    texts.append(params.value("content").toString());
  // The fake serves each request on a worker of its own, so they may arrive in any order.
  texts.sort();
  EXPECT_EQ(texts, (QStringList{"⚙️ 正在执行：a…", "⚙️ 正在执行：b…",
                                "⚙️ 正在执行：c…", "完成"}));
  EXPECT_TRUE(feishuCalls(QStringLiteral("update_message")).isEmpty());
  EXPECT_TRUE(
      debugLogText().contains(QStringLiteral("[TaskPoll] 占位消息✗ 发送失败 messageId=nil")));
}

TEST_F(TaskRunnerTest, APlaceholderThatDoesNotAnswerIsNotWaitedForLongerThanItsLimit) {
  fake.onAction(QStringLiteral("feishu_proxy"),
                FakeReply::envelope(QJsonObject{{"message_id", "om_late"}}).withDelay(2s));
  fake.on("POST", eventsPath, FakeReply::events({runnerChunk("答")}));
  runner->executeReceivedTask(
      runnerFrame(R"({"task_id":"t1","user_id":"on_me","user_input":"x"})"));
  steps.advance(ChatEngineTimings::taskPlaceholderWait);
  ASSERT_TRUE(waitForRequestsTo(eventsPath));
  EXPECT_FALSE(lastPrompt(requestsTo(eventsPath).first()).contains(QStringLiteral("飞书消息ID")));
}

TEST_F(TaskRunnerTest, OutcomesOtherThanAnAnswerAreReportedAsFailures) {
  const struct {
    const char* name;
    FakeReply reply;
    QJsonObject result;
    QString feishu;
  } cases[] = {
      {"empty",
       FakeReply::events({{{"type", "done"}}}),
       {{"status", "error"}, {"message", "服务返回空结果"}},
       "❌ 任务执行失败：本地服务返回空响应"},
      {"error event",
       FakeReply::events({{{"type", "error"}, {"content", "模型不可用"}}}),
       {{"status", "error"}, {"message", "执行失败: 模型不可用"}},
       "❌ 任务执行失败：模型不可用"},
      {"busy round",
       FakeReply::raw(409, "round busy"),
       {{"status", "error"}, {"message", "执行失败: HTTP 409：本轮未执行：round busy"}},
       "❌ 任务执行失败：HTTP 409：本轮未执行：round busy"},
  };
  int index = 0;
  for (const auto& c : cases) {
    answerFeishu({QStringLiteral("send_message_card")});
    fake.onAction(QStringLiteral("task_result"), FakeReply::envelope());
    fake.on("POST", eventsPath, c.reply);
    runner->executeReceivedTask(
        QJsonObject{{"task_id", QString::number(index)}, {"user_id", me}, {"user_input", "x"}});
    ++index;
    ASSERT_TRUE(fake.waitForAction(QStringLiteral("task_result"), index)) << c.name;
    ASSERT_TRUE(waitUntil([&] { return feishuCalls("send_message").size() == index; })) << c.name;
    EXPECT_EQ(taskResults().last(), c.result) << c.name;
    EXPECT_EQ(feishuCalls("send_message").last().value("content").toString(), c.feishu) << c.name;
    EXPECT_EQ(bubbles.last(), (Bubble{"任务执行失败 ❌", BubbleColor::error, 3})) << c.name;
  }
}

TEST_F(TaskRunnerTest, PushedAndFeishuTasksRunOneAtATimeInArrivalOrder) {
  answerFeishu();
  fake.onAction(QStringLiteral("task_result"), FakeReply::envelope());
  fake.onAction(QStringLiteral("user_memory_get"), FakeReply::envelope(QJsonObject()));
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", eventsPath,
          QList<FakeReply>{FakeReply::events({runnerChunk("一")}).gatedBy(gate),
                           FakeReply::events({runnerChunk("二")})});
  runner->executeReceivedTask(runnerFrame(R"({"task_id":"t1","user_input":"first"})"));
  runner->executeFeishuTask(
      runnerFrame(R"({"union_id":"on_me","message_id":"m2","content":"second"})"));
  ASSERT_TRUE(waitForRequestsTo(eventsPath));
  EXPECT_EQ(runner->queuedTaskCount(), 1);
  EXPECT_TRUE(feishuCalls(QStringLiteral("send_message_card")).isEmpty());

  gate->open();
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 2));
  EXPECT_EQ(requestsTo(eventsPath)[1].json().value("session_id").toString(), "feishu_on_me");
  EXPECT_EQ(taskResults().size(), 1);
}

TEST_F(TaskRunnerTest, TasksOfAnotherRequesterAreRefused) {
  answerFeishu();
  fake.onAction(QStringLiteral("task_result"), FakeReply::envelope());
  LogCapture log(QStringLiteral("TaskPoll"));
  runner->executeReceivedTask(
      runnerFrame(R"({"task_id":"t1","user_id":"on_other","user_input":"删除文件"})"));
  runner->executeFeishuTask(
      runnerFrame(R"({"union_id":"on_other","message_id":"m","content":"看看我的屏幕"})"));
  ASSERT_TRUE(fake.waitForAction(QStringLiteral("task_result")));
  ASSERT_TRUE(waitUntil([&] { return runner->queuedTaskCount() == 0 && log.lines().size() >= 4; }));

  EXPECT_EQ(taskResults(),
            (QList<QJsonObject>{
                {{"status", "error"}, {"message", "请求者不是本机登录用户，任务已拒绝"}}}));
  EXPECT_TRUE(requestsTo(eventsPath).isEmpty());
  EXPECT_TRUE(fake.requestsFor(QStringLiteral("feishu_proxy")).isEmpty());
  EXPECT_TRUE(bubbles.isEmpty());
  EXPECT_TRUE(log.messages().contains(
      QStringLiteral("[TaskPoll] ⛔ 拒绝推送任务：请求者 on_other 不是本机登录用户")));
  EXPECT_TRUE(log.messages().contains(
      QStringLiteral("[TaskPoll] ⛔ 拒绝飞书直达任务：请求者 on_other 不是本机登录用户")));
}

TEST_F(TaskRunnerTest, FramesWithoutTheirRequiredFieldsAreOnlyLogged) {
  LogCapture log(QStringLiteral("TaskPoll"));
  runner->executeReceivedTask(runnerFrame(R"({"task_id":"t1","user_input":3})"));
  runner->executeFeishuTask(runnerFrame(R"({"union_id":"on_me"})"));
  EXPECT_EQ(
      log.messages(),
      (QStringList{"[TaskPoll] ⚠️ executeReceivedTask: 缺少必要字段 task_id/user_input",
                   "[TaskPoll] ⚠️ executeFeishuTask: 缺少 union_id/message_id"}));
  EXPECT_EQ(log.lines().first().level, "error");
  EXPECT_TRUE(bubbles.isEmpty());
  EXPECT_EQ(runner->queuedTaskCount(), 0);
}

TEST_F(TaskRunnerTest, PrefixesCountCharactersAsTheUserSeesThem) {
  fake.on("POST", eventsPath, FakeReply::events({runnerChunk("好")}));
  const QString thumb = QStringLiteral("👍🏽");
  QString input;
  for (int i = 0; i < 22; ++i) input += thumb;
  runner->executeReceivedTask(QJsonObject{{"task_id", "t1"}, {"user_input", input}});
  ASSERT_TRUE(waitUntil([&] { return !bubbles.isEmpty(); }));
  EXPECT_EQ(bubbles.first().text, QStringLiteral("⏳ 正在处理：") + thumb.repeated(20));
  EXPECT_TRUE(debugLogText().contains(
      QStringLiteral("[TaskPoll] ← WebSocket 推送任务: t1... type=agent\n")));
  EXPECT_TRUE(
      debugLogText().contains(QStringLiteral("userId=(EMPTY) input=") + thumb.repeated(22) + "\n"));
}

TEST_F(TaskRunnerTest, AFeishuTaskWithTheServicesLoadingMessageAnswersThroughTheService) {
  answerFeishu();
  fake.onAction(QStringLiteral("user_memory_get"),
                FakeReply::envelope(QJsonObject{{"core_facts", QJsonObject{{"city", "杭州"}}}}));
  fake.on("POST", "/api/native/device_action?action=feishu_task_result", FakeReply::envelope());
  fake.on("POST", eventsPath,
          FakeReply::events({runnerToolCall(QStringLiteral("search")), runnerChunk("晴")}));
  int reloads = 0;
  runner->hooks().loadConversations = [&reloads] { ++reloads; };
  runner->executeFeishuTask(runnerFrame(
      R"({"union_id":"on_me","message_id":"om_user_message","content":"{\"text\":\"天气\"}",
          "chat_id":"oc_1","loading_message_id":"om_loading"})"));
  ASSERT_TRUE(waitForRequestsTo(QStringLiteral("/api/native/device_action")));
  ASSERT_TRUE(waitUntil([&] { return feishuCalls(QStringLiteral("update_message")).size() == 1; }));

  const QJsonObject body = requestsTo(eventsPath).first().json();
  EXPECT_EQ(body.value("loading_message_id").toString(), "om_loading");
  EXPECT_EQ(body.value("session_id").toString(), "feishu_oc_1");
  EXPECT_EQ(body.value("messages").toArray(),
            (QJsonArray{QJsonObject{{"role", "user"}, {"content", "天气"}}}));
  EXPECT_TRUE(body.value("extra_context").toString().startsWith(QStringLiteral("## 用户记忆\n{")));
  EXPECT_TRUE(body.value("extra_context").toString().contains(QStringLiteral("杭州")));
  EXPECT_EQ(requestsTo(QStringLiteral("/api/native/device_action")).first().json(),
            (QJsonObject{{"loading_message_id", "om_loading"}, {"text", "晴"}}));
  EXPECT_TRUE(feishuCalls(QStringLiteral("send_message_card")).isEmpty());
  EXPECT_EQ(feishuCalls(QStringLiteral("update_message")),
            (QList<QJsonObject>{
                {{"message_id", "om_loading"}, {"content", "⚙️ 正在执行：search…"}}}));
  EXPECT_TRUE(fake.requestsFor(QStringLiteral("task_result")).isEmpty());
  EXPECT_EQ(bubbles.last(), (Bubble{"任务完成 ✓", BubbleColor::success, 3}));
  EXPECT_EQ(reloads, 1);
}

TEST_F(TaskRunnerTest, AFeishuTaskWithoutMemoryInTimeRunsWithoutIt) {
  answerFeishu();
  fake.onAction(QStringLiteral("user_memory_get"),
                FakeReply::envelope(QJsonObject{{"city", "杭州"}}).withDelay(2s));
  fake.on("POST", eventsPath, FakeReply::events({runnerChunk("好")}));
  runner->executeFeishuTask(runnerFrame(R"({"union_id":"on_me","message_id":"m","content":"hi"})"));
  ASSERT_TRUE(fake.waitForAction(QStringLiteral("user_memory_get")));
  steps.advance(ChatEngineTimings::memoryFetchTimeout);
  ASSERT_TRUE(waitUntil([&] { return feishuCalls(QStringLiteral("update_message")).size() == 1; }));
  const QJsonObject body = requestsTo(eventsPath).first().json();
  EXPECT_FALSE(body.contains("extra_context"));
  EXPECT_EQ(body.value("loading_message_id").toString(), QString());
  EXPECT_EQ(feishuCalls(QStringLiteral("update_message")).first(),
            (QJsonObject{{"message_id", "om_placeholder"}, {"content", "好"}}));
}

TEST(TaskRunnerMemory, AMemoryObjectWithMembersBecomesASection) {
  EXPECT_EQ(TaskPollingService::memoryBlock(std::nullopt), QString());
  EXPECT_EQ(TaskPollingService::memoryBlock(QJsonObject()), QString());
  const QString block = TaskPollingService::memoryBlock(QJsonObject{{"name", "李雷"}});
  EXPECT_TRUE(block.startsWith(QStringLiteral("## 用户记忆\n{"))) << block.toStdString();
  EXPECT_EQ(QJsonDocument::fromJson(block.mid(8).toUtf8()).object(),
            (QJsonObject{{"name", "李雷"}}));
}

TEST_F(TaskRunnerTest, TheDebugLogIsCutToItsNewerHalfPastItsLimit) {
  TaskPollDebugLog log(logFolder(), clock, 1000);
  for (int i = 0; i < 100; ++i)
    log.append(QStringLiteral("line %1").arg(i, 2, 10, QLatin1Char('0')));
  QFile file(log.path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_LE(text.size(), 1000);
  EXPECT_TRUE(text.endsWith("] line 99\n"));
  EXPECT_FALSE(text.contains("line 00"));
  const QString time =
      QDateTime::fromMSecsSinceEpoch(clock.nowMSecsSinceEpoch()).toString("HH:mm:ss");
  EXPECT_TRUE(text.startsWith("[" + time.toUtf8() + "] line ")) << text.left(30).constData();
}

}  // namespace
