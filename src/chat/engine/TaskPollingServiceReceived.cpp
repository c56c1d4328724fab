#include "chat/engine/TaskPollingService.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/StreamCharacters.h"
#include "chat/engine/TaskRequestBodies.h"
#include "core/ConfigManager.h"

// What one pushed agent task keeps while it runs.
struct TaskPollingService::PushedRun {
  TaskData task;
  RunOwner owner;
  // Filled when the placeholder call answers, also after its wait is over.
  std::optional<QString> placeholderId;
  std::function<void()> done;
};

namespace {

QString receivedUserLabel(const QString& userId) {
  return userId.isEmpty() ? QStringLiteral("(EMPTY)") : StreamCharacters::first(userId, 8);
}

QString receivedTaskLabel(const TaskData& task) {
  return QStringLiteral("推送任务 ") + StreamCharacters::first(task.taskId, 8) +
         QStringLiteral("...");
}

}  // namespace

void TaskPollingService::executeReceivedTask(const QJsonObject& frame) {
  const std::optional<TaskData> task = TaskData::fromFrame(frame);
  if (!task) {
    log(QStringLiteral(
            "[TaskPoll] ⚠️ executeReceivedTask: 缺少必要字段 task_id/user_input"),
        true);
    return;
  }
  log(QStringLiteral("[TaskPoll] ← WebSocket 推送任务: ") +
      StreamCharacters::first(task->taskId, 8) + QStringLiteral("... type=") + task->taskType);
  // The service may send a task again (on every register, after a restart); it runs once.
  if (queuedTaskIds_.contains(task->taskId) ||
      recentTaskIds_.contains(env_.config.userUnionId().value_or(QString()), task->taskId)) {
    log(QStringLiteral("[TaskPoll] ⏭ ") + receivedTaskLabel(*task) +
        QStringLiteral(" 已运行过，不再运行"));
    return;
  }
  queuedTaskIds_.insert(task->taskId);
  enqueue([this, task = *task, owner = currentOwner()](std::function<void()> done) {
    routeReceivedTask(task, owner, std::move(done));
  });
}

void TaskPollingService::routeReceivedTask(const TaskData& task, const RunOwner& owner,
                                           std::function<void()> done) {
  queuedTaskIds_.remove(task.taskId);
  // Still queued when its owner left: it never starts.
  if (!stillOwns(owner, QStringLiteral("排队中的") + receivedTaskLabel(task) +
                            QStringLiteral("（未开始）"))) {
    done();
    return;
  }
  recentTaskIds_.remember(env_.config.userUnionId().value_or(QString()), task.taskId);
  // The task acts on this machine (its screen, or the agent's local tools) for the requester,
  // so only the signed-in user may ask; an agent task naming nobody is the service's own. A
  // refused task is reported, so that the service stops waiting, and shown to nobody.
  const bool screenshot = isScreenshotTask(task);
  const bool mustBeSignedInUser = screenshot || !task.userId.isEmpty();
  if (mustBeSignedInUser &&
      !requesterIsSignedInUser(
          task.userId, screenshot ? QStringLiteral("截图任务") : QStringLiteral("推送任务"))) {
    env_.client.postTaskResult(
        task.taskId,
        {{QStringLiteral("status"), QStringLiteral("error")},
         {QStringLiteral("message"), QStringLiteral("请求者不是本机登录用户，任务已拒绝")}},
        {});
    done();
    return;
  }
  showBubble(QStringLiteral("⏳ 正在处理：") + StreamCharacters::first(task.userInput, 20),
             BubbleColor::info, ChatEngineTimings::taskStartBubbleSeconds);
  if (screenshot) {
    runScreenshotTask(task, owner);
    done();
    return;
  }
  sendTaskToAgent(task, owner, std::move(done));
}

void TaskPollingService::sendTaskToAgent(const TaskData& task, const RunOwner& owner,
                                         std::function<void()> done) {
  log(QStringLiteral("[TaskPoll] 发送任务给 De Dirod: ") + StreamCharacters::first(task.taskId, 8) +
      QStringLiteral("... userId=") + receivedUserLabel(task.userId) +
      QStringLiteral(" input.len=") + QString::number(StreamCharacters::count(task.userInput)));
  const auto run = std::make_shared<PushedRun>();
  run->task = task;
  run->owner = owner;
  run->done = std::move(done);
  if (task.userId.isEmpty()) {
    streamPushedTask(run);
    return;
  }
  postPlaceholder(
      task.userId,
      {QStringLiteral("[TaskPoll] 占位消息✓ 已发送"),
       QStringLiteral("[TaskPoll] 占位消息✗ 发送失败")},
      [run](const QString& id) { run->placeholderId = id; },
      [this, run] { streamPushedTask(run); });
}

void TaskPollingService::streamPushedTask(const std::shared_ptr<PushedRun>& run) {
  // The owner may have left while the placeholder was awaited.
  if (!stillOwns(run->owner, receivedTaskLabel(run->task) + QStringLiteral("（未开始）"))) {
    run->done();
    return;
  }
  runQueuedStream(
      TaskRequestBodies::pushedTask(run->task, run->placeholderId),
      [this, run](const QJsonObject& event) {
        showToolProgress(run->owner, event, QStringLiteral("[TaskPoll] ⚙️ 工具调用: "),
                         run->task.userId, run->placeholderId);
      },
      [this, run](const ScheduledTaskOutcome& outcome) { deliverPushedOutcome(run, outcome); },
      run->done);
}

void TaskPollingService::deliverPushedOutcome(const std::shared_ptr<PushedRun>& run,
                                              const ScheduledTaskOutcome& outcome) {
  const TaskData& task = run->task;
  // Nothing of a run whose owner left goes out under the next one's token.
  if (!stillOwns(run->owner, receivedTaskLabel(task) + QStringLiteral(" 的结果"))) return;
  const bool answered =
      outcome.kind == ScheduledTaskOutcome::Kind::completed && !outcome.text.isEmpty();
  QJsonObject result;
  QString feishuText;
  if (answered) {
    log(QStringLiteral("[TaskPoll] ✓ 完成，len=%1 userId=")
            .arg(StreamCharacters::count(outcome.text)) +
        receivedUserLabel(task.userId));
    result = {{QStringLiteral("status"), QStringLiteral("success")},
              {QStringLiteral("message"), outcome.text},
              {QStringLiteral("agent"), QStringLiteral("server")}};
    feishuText = outcome.text;
    env_.client.postTaskResultWithRetry(task.taskId, result, [self = QPointer(this)](bool ok) {
      if (self)
        self->log(QStringLiteral("[TaskPoll] reportTaskResult: ") +
                  (ok ? QStringLiteral("✓") : QStringLiteral("✗")));
    });
  } else if (outcome.kind == ScheduledTaskOutcome::Kind::completed) {
    log(QStringLiteral("[TaskPoll] De Dirod 返回空结果"), true);
    result = {{QStringLiteral("status"), QStringLiteral("error")},
              {QStringLiteral("message"), QStringLiteral("服务返回空结果")}};
    feishuText = QStringLiteral("❌ 任务执行失败：本地服务返回空响应");
    env_.client.postTaskResultWithRetry(task.taskId, result, {});
  } else {
    log(QStringLiteral("[TaskPoll] De Dirod SSE 失败: ") + outcome.text, true);
    result = {{QStringLiteral("status"), QStringLiteral("error")},
              {QStringLiteral("message"), QStringLiteral("执行失败: ") + outcome.text}};
    feishuText = QStringLiteral("❌ 任务执行失败：") + outcome.text;
    env_.client.postTaskResultWithRetry(task.taskId, result, {});
  }
  if (!task.userId.isEmpty())
    deliverToFeishu(run->owner, feishuText, run->placeholderId, task.userId);
  if (answered)
    showBubble(QStringLiteral("任务完成 ✓"), BubbleColor::success,
               ChatEngineTimings::taskEndBubbleSeconds);
  else
    showBubble(QStringLiteral("任务执行失败 ❌"), BubbleColor::error,
               ChatEngineTimings::taskEndBubbleSeconds);
}
