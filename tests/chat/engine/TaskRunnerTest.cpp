#include "TaskRunnerTestBed.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/LocalActionDispatcher.h"
#include "chat/engine/RecentTaskIds.h"
#include "chat/engine/ToolCallContent.h"
#include "support/LogCapture.h"
#include "support/StreamGate.h"

#include <mutex>

#include <sys/stat.h>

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
  EXPECT_TRUE(debugLogText().contains(QStringLiteral("userId=(EMPTY) input.len=22\n")));
}

TEST_F(TaskRunnerTest, AFeishuTaskWithTheServicesLoadingMessageAnswersThroughTheService) {
  answerFeishu();
  fake.onAction(QStringLiteral("user_memory_get"),
                FakeReply::envelope(QJsonObject{{"core_facts", QJsonObject{{"city", "杭州"}}}}));
  fake.on("POST", "/api/native/device_action?action=feishu_task_result", FakeReply::envelope());
  fake.on("POST", eventsPath,
          FakeReply::events({runnerToolCall(QStringLiteral("search")), runnerChunk("晴")}));
  int reloads = 0;
  FakeTaskRunnerNeighbours::of(*runner).loadConversations = [&reloads] { ++reloads; };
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

TEST_F(TaskRunnerTest, TheDebugLogIsTheUsersAloneLikeTheAppLog) {
  TaskPollDebugLog log(logFolder(), clock, 1000);
  const auto mode = [&log] {
    struct stat st {};
    return ::stat(QFile::encodeName(log.path()).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  // It holds the task inputs.
  log.append(QStringLiteral("input=汇总昨天各门店的销售额"));
  EXPECT_EQ(mode(), 0600u);
  // A file an older build made with the default mode is narrowed, and stays so when cut.
  ASSERT_EQ(::chmod(QFile::encodeName(log.path()).constData(), 0644), 0);
  for (int i = 0; i < 100; ++i) log.append(QStringLiteral("line %1").arg(i));
  EXPECT_EQ(mode(), 0600u);
}

// The local action server as the engine meets it: counts the calls it is given, by session.
class CountingDispatcher : public LocalActionDispatcher {
 public:
  QByteArray dispatchAction(const QString&, const QJsonObject& body,
                            const NativeFolderBinding& binding) override {
    const std::lock_guard guard(lock);
    calls.append({body.value(QStringLiteral("path")).toString(), binding.path});
    return R"({"ok":true})";
  }
  QList<std::pair<QString, QString>> recorded() const {
    const std::lock_guard guard(lock);
    return calls;
  }

  mutable std::mutex lock;
  // The input's "path" and the folder the call ran under.
  QList<std::pair<QString, QString>> calls;
};

TEST_F(TaskRunnerTest, ToolCallsOfPushedAndFeishuRunsAreRefusedAsCallsWithoutALiveRound) {
  answerFeishu();
  fake.onAction(QStringLiteral("task_result"), FakeReply::envelope());
  fake.onAction(QStringLiteral("user_memory_get"), FakeReply::envelope(QJsonObject()));
  fake.on("POST", "/client/task_result", FakeReply::envelope());
  const QString toolResultPath = QStringLiteral("/api/native/tool_result");
  fake.on("POST", toolResultPath, FakeReply::json(QJsonObject{{"ok", true}}));
  const auto dispatcher = std::make_shared<CountingDispatcher>();
  engine->localActions().bind(dispatcher);
  const QString bound = folder.filePath(QStringLiteral("project"));
  QDir().mkpath(bound);
  FakeTaskRunnerNeighbours::of(*runner).boundFolder =
      [bound](const QString& sessionId) -> std::optional<QString> {
    if (sessionId == QLatin1String("s1")) return bound;
    return std::nullopt;
  };
  LogCapture log(QStringLiteral("WebSocketChat"));
  const auto invoke = [&](const QString& requestId, const QString& sessionId) {
    const qsizetype before = requestsTo(toolResultPath).size();
    QJsonObject frame{{"type", "tool_invoke"},
                      {"request_id", requestId},
                      {"tool_input", QJsonObject{{"action", "file_read"}, {"path", requestId}}}};
    if (!sessionId.isEmpty()) frame.insert("session_id", sessionId);
    EngineDriver::toolCall(*engine, frame);
    if (!waitUntil([&] { return requestsTo(toolResultPath).size() > before; })) return QString();
    return requestsTo(toolResultPath).constLast().json().value("content").toString();
  };

  // Each run's stream is held open while the agent's tool call for it comes in.
  struct Held {
    const char* name;
    std::function<void()> start;
    QString sessionId;
  } const runs[] = {
      {"Feishu task",
       [&] {
         runner->executeFeishuTask(runnerFrame(
             R"({"union_id":"on_me","message_id":"m1","content":"读文件","chat_id":"oc_1"})"));
       },
       QStringLiteral("feishu_oc_1")},
      // A pushed task's body names no session: its calls come with whatever session the
      // service gave the run, or none.
      {"pushed task, a session of the service's",
       [&] {
         runner->executeReceivedTask(
             runnerFrame(R"({"task_id":"t1","user_id":"on_me","user_input":"读文件"})"));
       },
       QStringLiteral("srv-session-1")},
      {"pushed task, no session",
       [&] {
         runner->executeReceivedTask(
             runnerFrame(R"({"task_id":"t2","user_id":"on_me","user_input":"读文件"})"));
       },
       QString()},
  };
  int streams = 0;
  for (const Held& run : runs) {
    SCOPED_TRACE(run.name);
    auto gate = std::make_shared<StreamGate>();
    fake.on("POST", eventsPath,
            FakeReply::events({runnerToolCall("file_read"), runnerChunk("读不到")}).gatedBy(gate));
    run.start();
    ASSERT_TRUE(waitForRequestsTo(eventsPath, ++streams));
    EXPECT_EQ(invoke(QStringLiteral("req-%1").arg(streams), run.sessionId),
              ToolCallContent::noLiveRoundReply());
    EXPECT_TRUE(dispatcher->recorded().isEmpty());
    gate->open();
    ASSERT_TRUE(
        waitUntil([&] { return runner->queuedTaskCount() == 0 && bubbles.size() >= 2 * streams; }));
  }
  EXPECT_EQ(
      log.messages()
          .filter(QStringLiteral("⚠️ tool_invoke 拒绝：会话没有进行中的一轮"))
          .size(),
      3);
  EXPECT_EQ(log.lines().constFirst().level, "warn")
      << log.taggedMessages().join(u'\n').toStdString();

  // A scheduled run lends its session's folder to the calls of that session while it runs.
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", eventsPath, FakeReply::events({runnerChunk("好")}).gatedBy(gate));
  runner->runScheduledTask(QJsonObject{{"pending_task_id", 3},
                                       {"action_prompt", "读文件"},
                                       {"session_id", "s1"},
                                       {"folder_path", bound}});
  ASSERT_TRUE(waitForRequestsTo(eventsPath, ++streams));
  EXPECT_EQ(invoke(QStringLiteral("req-s1"), QStringLiteral("s1")), R"({"ok":true})");
  EXPECT_EQ(dispatcher->recorded(),
            (QList<std::pair<QString, QString>>{{"req-s1", QFileInfo(bound).canonicalFilePath()}}));
  gate->open();
  ASSERT_TRUE(waitForRequestsTo(QStringLiteral("/client/task_result")));
}

// A run of one owner, stamped when its frame came, sends nothing once another owner signed in:
// the running ones are cut off or dropped, the queued ones never start.
class TaskRunnerOwnerTest : public TaskRunnerTestBed,
                            public ::testing::WithParamInterface<OwnerChange> {
 protected:
  // The requests the fake received from `index` on, with the token and tenant they carried.
  QStringList requestsSince(qsizetype index) const {
    QStringList lines;
    const QList<RecordedRequest> all = fake.requests();
    for (qsizetype i = index; i < all.size(); ++i) {
      const RecordedRequest& request = all[i];
      lines.append(request.path + QStringLiteral("?") + request.action() + QStringLiteral(" ") +
                   QString::fromUtf8(request.header("Authorization")) + QStringLiteral(" ") +
                   QString::fromUtf8(request.header("User-Tenant-Code")) + QStringLiteral(" ") +
                   QString::fromUtf8(request.body.left(120)));
    }
    return lines;
  }
};

TEST_P(TaskRunnerOwnerTest, NothingOfTheRunsOfAnOwnerWhoLeftGoesOutUnderTheNextOne) {
  answerFeishu();
  fake.onAction(QStringLiteral("task_result"), FakeReply::envelope());
  fake.onAction(QStringLiteral("user_memory_get"), FakeReply::envelope(QJsonObject()));
  fake.on("POST", "/client/task_result", FakeReply::envelope());
  const QString bound = folder.filePath(QStringLiteral("project"));
  QDir().mkpath(bound);
  FakeTaskRunnerNeighbours::of(*runner).boundFolder =
      [bound](const QString& sessionId) -> std::optional<QString> {
    if (sessionId == QLatin1String("s1")) return bound;
    return std::nullopt;
  };
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", eventsPath,
          FakeReply::events({runnerToolCall("read_file"), runnerChunk("A 的答复")}).gatedBy(gate));
  LogCapture log(QStringLiteral("TaskPoll"));

  // Running: a pushed task of on_me with its placeholder, and a scheduled run that holds its
  // session's folder. Queued behind the pushed task: another one, and a Feishu message.
  runner->executeReceivedTask(
      runnerFrame(R"({"task_id":"task-A1","user_id":"on_me","user_input":"整理 A 的周报"})"));
  ASSERT_TRUE(waitForRequestsTo(eventsPath));
  runner->runScheduledTask(QJsonObject{{"pending_task_id", 7},
                                       {"action_prompt", "A 的日报"},
                                       {"session_id", "s1"},
                                       {"folder_path", bound}});
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 2));
  runner->executeReceivedTask(
      runnerFrame(R"({"task_id":"task-A2","user_id":"on_me","user_input":"A 的第二件事"})"));
  runner->executeFeishuTask(
      runnerFrame(R"({"union_id":"on_me","message_id":"m-queued","content":"A 的消息"})"));
  EXPECT_EQ(runner->queuedTaskCount(), 2);
  EXPECT_EQ(folders.leaseCount(QStringLiteral("s1")), 1);
  ASSERT_EQ(feishuCalls(QStringLiteral("send_message_card")).size(), 1);
  const qsizetype requestsBefore = fake.requests().size();
  const qsizetype bubblesBefore = bubbles.size();

  changeOwner(GetParam());
  gate->open();

  const QString why = QStringLiteral("：任务开始后已退出登录、换了用户或团队，或任务运行已停止");
  QStringList dropped{
      QStringLiteral("[TaskPoll] ⛔ 已丢弃推送任务 task-A1... 的结果") + why,
      QStringLiteral("[Scheduled] ⛔ 已丢弃定时任务 id=7 的结果") + why,
  };
  if (GetParam() == OwnerChange::newUser) {
    // Not stopped: the streams run to their end, and the queued tasks come to their turn.
    dropped += {
        QStringLiteral("[TaskPoll] ⛔ 已丢弃工具进度 read_file") + why,
        QStringLiteral("[TaskPoll] ⛔ 已丢弃排队中的推送任务 task-A2...（未开始）") + why,
        QStringLiteral("[TaskPoll] ⛔ 已丢弃排队中的飞书直达任务 msgId=m-queued...（未开始）") + why,
    };
  } else {
    dropped += QStringLiteral(
        "[TaskPoll] ⏹ 任务运行已停止：取消 2 个进行中的任务，丢弃 2 "
        "个排队任务");
  }
  // Until every run is accounted for, or something went out.
  waitUntil([&] {
    const QStringList messages = log.messages();
    return fake.requests().size() > requestsBefore ||
           std::all_of(dropped.cbegin(), dropped.cend(),
                       [&](const QString& line) { return messages.contains(line); });
  });
  // Anything sent late would show here.
  waitUntil([&] { return fake.requests().size() > requestsBefore; }, 300ms);

  EXPECT_EQ(requestsSince(requestsBefore).join(u'\n').toStdString(), "");
  for (const QString& line : dropped)
    EXPECT_TRUE(log.messages().contains(line)) << line.toStdString();
  EXPECT_EQ(runner->queuedTaskCount(), 0);
  EXPECT_EQ(folders.leaseCount(QStringLiteral("s1")), 0);
  EXPECT_EQ(bubbles.size(), bubblesBefore);
}

INSTANTIATE_TEST_SUITE_P(OwnerChanges, TaskRunnerOwnerTest,
                         ::testing::Values(OwnerChange::signOutAndIn, OwnerChange::newUser,
                                           OwnerChange::tenantSwitch),
                         [](const ::testing::TestParamInfo<OwnerChange>& info) -> std::string {
                           switch (info.param) {
                             case OwnerChange::signOutAndIn:
                               return "SignOutAndANewSignIn";
                             case OwnerChange::newUser:
                               return "AnotherUserWithoutAStop";
                             case OwnerChange::tenantSwitch:
                               return "TeamSwitch";
                           }
                           return "Unknown";
                         });

TEST_F(TaskRunnerTest, AfterAStopTheNextOwnersTasksDoNotWaitForTheLeftOnes) {
  fake.onAction(QStringLiteral("feishu_proxy"),
                FakeReply::envelope(QJsonObject{{"message_id", "om_old"}}).withDelay(1s));
  fake.onAction(QStringLiteral("task_result"), FakeReply::envelope());
  fake.on("POST", eventsPath, FakeReply::events({runnerChunk("新")}));
  LogCapture log(QStringLiteral("TaskPoll"));
  // The old owner's task waits for its placeholder; there is no stream yet to cut off.
  runner->executeReceivedTask(
      runnerFrame(R"({"task_id":"t-old","user_id":"on_me","user_input":"旧的"})"));
  ASSERT_TRUE(fake.waitForAction(QStringLiteral("feishu_proxy")));
  changeOwner(OwnerChange::signOutAndIn);
  runner->executeReceivedTask(runnerFrame(R"({"task_id":"t-new","user_input":"新的"})"));
  ASSERT_TRUE(fake.waitForAction(QStringLiteral("task_result")));
  const RecordedRequest report = fake.requestsFor(QStringLiteral("task_result")).constLast();
  EXPECT_EQ(report.query.queryItemValue("task_id"), "t-new");
  EXPECT_EQ(report.header("Authorization"), "Bearer token-B");

  // The placeholder's late answer lets the old task go on no further.
  ASSERT_TRUE(waitUntil([&] {
    return log.messages().contains(QStringLiteral(
        "[TaskPoll] ⛔ 已丢弃推送任务 t-old...（未开始）：任务开始后已退出登录、换了用户或团队，"
        "或任务运行已停止"));
  }));
  EXPECT_EQ(requestsTo(eventsPath).size(), 1);
  EXPECT_EQ(taskResults(),
            (QList<QJsonObject>{{{"status", "success"}, {"message", "新"}, {"agent", "server"}}}));
}

TEST_F(TaskRunnerTest, APushedTaskIdRunsOncePerAccountAlsoAfterARestart) {
  answerFeishu();
  fake.onAction(QStringLiteral("task_result"), FakeReply::envelope());
  fake.on("POST", eventsPath, FakeReply::events({runnerChunk("已汇总")}));
  LogCapture log(QStringLiteral("TaskPoll"));
  const QJsonObject task{{"task_id", "demo-task-1"}, {"user_input", "汇总昨天各门店的销售额"}};

  runner->executeReceivedTask(task);
  // Sent again while the first one waits or runs, then again once it has run.
  runner->executeReceivedTask(task);
  ASSERT_TRUE(fake.waitForAction(QStringLiteral("task_result")));
  runner->executeReceivedTask(task);
  // The next launch's runner, on the same settings.
  runner = makeRunner();
  runner->executeReceivedTask(task);
  // Another account has its own list.
  signIn(QStringLiteral("token-B"), QStringLiteral("on_other"));
  runner->executeReceivedTask(task);
  ASSERT_TRUE(fake.waitForAction(QStringLiteral("task_result"), 2));

  EXPECT_EQ(requestsTo(eventsPath).size(), 2);
  EXPECT_EQ(log.messages().filter(QStringLiteral("已运行过，不再运行")).size(), 3);
  EXPECT_EQ(log.messages().filter(QStringLiteral("已运行过")).constFirst(),
            "[TaskPoll] ⏭ 推送任务 demo-tas... 已运行过，不再运行");
}

TEST_F(TaskRunnerTest, TheRunTaskIdsOfAnAccountAreBounded) {
  RecentTaskIds ids(*settings);
  for (int i = 0; i <= RecentTaskIds::limit; ++i) ids.remember(me, QString::number(i));
  EXPECT_FALSE(ids.contains(me, QStringLiteral("0")));
  EXPECT_TRUE(ids.contains(me, QStringLiteral("1")));
  EXPECT_TRUE(ids.contains(me, QString::number(RecentTaskIds::limit)));
  EXPECT_FALSE(ids.contains(QStringLiteral("on_other"), QStringLiteral("1")));
}

}  // namespace
