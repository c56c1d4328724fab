#include "TaskRunnerTestBed.h"
#include "chat/engine/EngineDriver.h"
#include "chat/engine/FakeEngineNeighbours.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/ScheduledTaskFolderLease.h"
#include "platform/DeploymentSettings.h"
#include "support/LogCapture.h"
#include "support/StreamGate.h"

namespace {

using namespace std::chrono_literals;

const QString scheduledReportPath = QStringLiteral("/client/task_result");

class ScheduledTaskTest : public TaskRunnerTestBed {
 protected:
  void SetUp() override {
    TaskRunnerTestBed::SetUp();
    fake.on("POST", scheduledReportPath, FakeReply::envelope());
  }

  QList<QJsonObject> reports() const {
    QList<QJsonObject> bodies;
    for (const RecordedRequest& request : requestsTo(scheduledReportPath))
      bodies.append(request.json());
    return bodies;
  }

  // A project folder the user bound to session "s1".
  QString bindFolder() {
    const QString bound = folder.filePath(QStringLiteral("project"));
    QDir().mkpath(bound + QStringLiteral("/docs"));
    FakeTaskRunnerNeighbours::of(*runner).boundFolder =
        [bound](const QString& sessionId) -> std::optional<QString> {
      if (sessionId == QLatin1String("s1")) return bound;
      return std::nullopt;
    };
    return bound;
  }
};

TEST_F(ScheduledTaskTest, EachOutcomeIsReportedWithItsTexts) {
  const struct {
    const char* name;
    FakeReply reply;
    QJsonObject report;
    Bubble bubble;
  } cases[] = {
      {"answer",
       FakeReply::events({{{"type", "chunk"}, {"content", "日报已发"}}}),
       {{"success", true}, {"result", "日报已发"}},
       {"定时任务完成 ✓", BubbleColor::success, 3}},
      {"empty answer",
       FakeReply::events({{{"type", "done"}}}),
       {{"success", true}, {"result", ""}},
       {"定时任务完成 ✓", BubbleColor::success, 3}},
      {"error event",
       FakeReply::events({{{"type", "error"}, {"content", "模型错误"}}}),
       {{"success", false}, {"result", "模型错误"}},
       {"定时任务失败 ❌", BubbleColor::error, 3}},
      {"quota",
       FakeReply::events(
           {{{"type", "error"}, {"content", "额度不足"}, {"stop_reason", "quota_exhausted"}}}),
       {{"success", false}, {"result", "额度不足"}, {"failure_kind", "quota_exhausted"}},
       {"定时任务未执行：额度已用尽", BubbleColor::error, 3}},
      {"duplicate round",
       FakeReply::raw(409, " 原请求仍在执行 ").withHeader("X-Round-Duplicate", "replay"),
       {{"success", false},
        {"result", "HTTP 409：本轮未执行，服务端判为重复请求（replay）：原请求仍在执行"}},
       {"定时任务失败 ❌", BubbleColor::error, 3}},
      {"busy round",
       FakeReply::raw(409, ""),
       {{"success", false}, {"result", "HTTP 409：本轮未执行"}},
       {"定时任务失败 ❌", BubbleColor::error, 3}},
  };
  qsizetype count = 0;
  for (const auto& c : cases) {
    fake.on("POST", eventsPath, c.reply);
    runner->runScheduledTask(QJsonObject{{"pending_task_id", 7}, {"action_prompt", "写日报"}});
    ++count;
    ASSERT_TRUE(waitForRequestsTo(scheduledReportPath, count)) << c.name;
    QJsonObject expected = c.report;
    expected.insert("pending_task_id", 7);
    EXPECT_EQ(reports().last(), expected) << c.name;
    EXPECT_EQ(bubbles.last(), c.bubble) << c.name;
  }
  const RecordedRequest report = requestsTo(scheduledReportPath).first();
  EXPECT_EQ(report.header("Content-Type"), "application/json");
  expectCommonHeaders(report, QStringLiteral("token-1"), QString());
  EXPECT_EQ(bubbles.first(), (Bubble{"⏳ 定时任务：定时任务", BubbleColor::info, 120}));
  EXPECT_TRUE(debugLogText().contains(
      QStringLiteral("[Scheduled] ⛔ 定时任务 id=7 未执行：额度用尽 额度不足\n")));
  EXPECT_TRUE(waitUntil([&] {
    return debugLogText().contains(QStringLiteral("[Scheduled] ✓ 结果回报成功 id=7\n"));
  }));
}

TEST_F(ScheduledTaskTest, ScheduledRunsDoNotWaitForEachOther) {
  auto gate = std::make_shared<StreamGate>();
  fake.on(
      "POST", eventsPath,
      QList<FakeReply>{FakeReply::events({{{"type", "chunk"}, {"content", "慢"}}}).gatedBy(gate),
                       FakeReply::events({{{"type", "chunk"}, {"content", "快"}}})});
  runner->runScheduledTask(QJsonObject{{"pending_task_id", 1}, {"action_prompt", "a"}});
  ASSERT_TRUE(waitForRequestsTo(eventsPath));
  runner->runScheduledTask(QJsonObject{{"pending_task_id", 2}, {"action_prompt", "b"}});
  ASSERT_TRUE(waitForRequestsTo(scheduledReportPath));
  EXPECT_EQ(reports().first().value("pending_task_id").toInt(), 2);
  gate->open();
  ASSERT_TRUE(waitForRequestsTo(scheduledReportPath, 2));
}

TEST_F(ScheduledTaskTest, InvalidFramesAreOnlyLogged) {
  LogCapture log(QStringLiteral("TaskPoll"));
  runner->runScheduledTask(QJsonObject{{"pending_task_id", "12"}, {"action_prompt", "x"}});
  runner->runScheduledTask(QJsonObject{{"pending_task_id", 7}, {"action_prompt", ""}});
  runner->runScheduledTask(QJsonObject{{"action_prompt", "x"}});
  EXPECT_EQ(
      log.messages(),
      (QStringList{"[Scheduled] ⚠️ 跳过无效定时任务 id=12：缺少 action_prompt",
                   "[Scheduled] ⚠️ 跳过无效定时任务 id=7：缺少 action_prompt",
                   "[Scheduled] ⚠️ 跳过无效定时任务 id=?：缺少 action_prompt"}));
  EXPECT_TRUE(bubbles.isEmpty());
  EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(ScheduledTaskTest, TheSessionFolderIsHeldWhileTheStreamRuns) {
  const QString bound = bindFolder();
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", eventsPath,
          FakeReply::events({{{"type", "chunk"}, {"content", "好"}}}).gatedBy(gate));
  runner->runScheduledTask(QJsonObject{{"pending_task_id", 3},
                                       {"action_prompt", "整理"},
                                       {"session_id", "s1"},
                                       {"folder_path", bound + "/docs/../docs"}});
  ASSERT_TRUE(waitForRequestsTo(eventsPath));
  EXPECT_EQ(folders.folder(QStringLiteral("s1")), bound + QStringLiteral("/docs"));
  EXPECT_EQ(folders.leaseCount(QStringLiteral("s1")), 1);
  EXPECT_EQ(requestsTo(eventsPath).first().json().value("session_id").toString(), "s1");

  gate->open();
  ASSERT_TRUE(waitForRequestsTo(scheduledReportPath));
  EXPECT_EQ(folders.leaseCount(QStringLiteral("s1")), 0);
}

TEST_F(ScheduledTaskTest, AFolderOutsideTheSessionsBoundFolderIsNotHeld) {
  const QString bound = bindFolder();
  const QString outside = folder.filePath(QStringLiteral("other"));
  QDir().mkpath(outside);
  QFile::link(outside, bound + QStringLiteral("/docs/link"));
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", eventsPath, FakeReply::events({{{"type", "done"}}}).gatedBy(gate));
  LogCapture log(QStringLiteral("TaskPoll"));
  const QString refused[] = {outside, bound + "/../other", bound + "/docs/link", "docs",
                             bound + "-evil"};
  int id = 0;
  for (const QString& path : refused) {
    runner->runScheduledTask(QJsonObject{{"pending_task_id", ++id},
                                         {"action_prompt", "p"},
                                         {"session_id", "s1"},
                                         {"folder_path", path}});
    EXPECT_EQ(folders.folder(QStringLiteral("s1")), QString()) << path.toStdString();
  }
  EXPECT_TRUE(
      log.messages().contains(QStringLiteral("[Scheduled] ⚠️ 定时任务 id=1 的 folder_path "
                                             "不在会话绑定的文件夹内，已忽略")));
  gate->open();
}

TEST_F(ScheduledTaskTest, AStreamThatNeverEndsKeepsTheFolderUntilTheSafetyRelease) {
  const QString bound = bindFolder();
  auto gate = std::make_shared<StreamGate>();
  fake.on("POST", eventsPath, FakeReply::events({{{"type", "done"}}}).gatedBy(gate));
  runner->runScheduledTask(QJsonObject{{"pending_task_id", 4},
                                       {"action_prompt", "p"},
                                       {"session_id", "s1"},
                                       {"folder_path", bound}});
  ASSERT_TRUE(waitForRequestsTo(eventsPath));
  steps.advance(ChatEngineTimings::taskStreamWait);
  ASSERT_TRUE(waitForRequestsTo(scheduledReportPath));
  EXPECT_EQ(reports().first().value("result").toString(),
            QStringLiteral("等待 310 秒仍未收到流结束，结果不完整"));
  EXPECT_EQ(folders.leaseCount(QStringLiteral("s1")), 1);
  steps.advance(ChatEngineTimings::scheduledFolderSafetyRelease -
                ChatEngineTimings::taskStreamWait);
  EXPECT_EQ(folders.leaseCount(QStringLiteral("s1")), 0);
  gate->close();
}

TEST_F(ScheduledTaskTest, WithoutAServiceAddressTheRunFailsAndLetsTheFolderGo) {
  ConfigManager unconfigured(keychain, *settings, *diagnostics, DeploymentSettings::pointingAt({}));
  ServerlessAPIClient unconfiguredClient(unconfigured, keychain, *settings, *diagnostics, clock);
  TaskPollingService offline(TaskRunnerEnvironment{.client = unconfiguredClient,
                                                   .config = unconfigured,
                                                   .settings = *settings,
                                                   .clock = clock,
                                                   .screenCapture = capture,
                                                   .folders = folders,
                                                   .schedule = steps.scheduler(),
                                                   .logFolder = logFolder(),
                                                   .temporaryFolder = temporaryFolder()});
  LogCapture log(QStringLiteral("TaskPoll"));
  offline.runScheduledTask(
      QJsonObject{{"pending_task_id", 5}, {"action_prompt", "p"}, {"session_id", "s1"}});
  EXPECT_EQ(folders.leaseCount(QStringLiteral("s1")), 0);
  EXPECT_TRUE(
      log.messages().contains(QStringLiteral("[Scheduled] ✗ 定时任务 id=5 失败: 服务地址未配置")));
  EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(ScheduledTaskTest, TheBacklogOfAConnectionRunsAndIsReported) {
  config->setDeviceId(QStringLiteral("device-1"));
  FakeEngineNeighbours::of(*engine).runScheduledTask = [this](const QJsonObject& task) {
    runner->runScheduledTask(task);
  };
  fake.on(
      "GET", "/api/native/pending_tasks",
      FakeReply::json(QJsonArray{QJsonObject{{"pending_task_id", 21}, {"action_prompt", "a"}},
                                 QJsonObject{{"pending_task_id", 22}, {"action_prompt", "b"}}}));
  fake.on("POST", eventsPath, FakeReply::events({{{"type", "chunk"}, {"content", "ok"}}}));
  EngineDriver::fetchPendingTasks(*engine);
  ASSERT_TRUE(waitForRequestsTo(scheduledReportPath, 2));
  QList<int> ids;
  for (const QJsonObject& report : reports()) ids.append(report.value("pending_task_id").toInt());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (QList<int>{21, 22}));
  EXPECT_EQ(reports().first().value("result").toString(), "ok");
}

}  // namespace
