#include "chat/engine/TaskPollingService.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/FeishuTask.h"
#include "chat/engine/StreamCharacters.h"
#include "chat/engine/TaskRequestBodies.h"
#include "core/Guarded.h"

// What one Feishu task keeps while it runs.
struct TaskPollingService::FeishuRun {
  FeishuTask task;
  RunOwner owner;
  // The runner's own placeholder; filled when its call answers, also after the wait is over.
  std::optional<QString> placeholderId;
  bool memoryWaitOver = false;
  QString memoryBlock;
  std::function<void()> done;

  // The message progress goes to: the service's loading message, else the own placeholder.
  std::optional<QString> progressMessageId() const {
    return task.loadingMessageId ? task.loadingMessageId : placeholderId;
  }
};

namespace {

QString feishuTaskLabel(const FeishuTask& task) {
  return QStringLiteral("飞书直达任务 msgId=") + StreamCharacters::first(task.messageId, 12) +
         QStringLiteral("...");
}

}  // namespace

void TaskPollingService::executeFeishuTask(const QJsonObject& frame) {
  const std::optional<FeishuTask> task = FeishuTask::fromFrame(frame);
  if (!task) {
    log(QStringLiteral("[TaskPoll] ⚠️ executeFeishuTask: 缺少 union_id/message_id"), true);
    return;
  }
  log(QStringLiteral("[TaskPoll] ← 飞书直达任务: msgId=") +
      StreamCharacters::first(task->messageId, 12) + QStringLiteral("... unionId=") +
      StreamCharacters::first(task->unionId, 12) + QStringLiteral("... input.len=") +
      QString::number(StreamCharacters::count(task->input)));
  const auto run = std::make_shared<FeishuRun>();
  run->task = *task;
  run->owner = currentOwner();
  enqueue([this, run](std::function<void()> done) {
    run->done = std::move(done);
    // Still queued when its owner left: it never starts.
    if (!stillOwns(run->owner, QStringLiteral("排队中的") + feishuTaskLabel(run->task) +
                                   QStringLiteral("（未开始）"))) {
      run->done();
      return;
    }
    // The agent's answer may use this machine's local tools, so only the signed-in user's
    // messages run here; a message naming nobody is the service's own.
    if (!run->task.unionId.isEmpty() &&
        !requesterIsSignedInUser(run->task.unionId, QStringLiteral("飞书直达任务"))) {
      run->done();
      return;
    }
    showBubble(QStringLiteral("⏳ 正在处理：") + StreamCharacters::first(run->task.input, 20),
               BubbleColor::info, ChatEngineTimings::taskStartBubbleSeconds);
    runFeishuTask(run);
  });
}

void TaskPollingService::runFeishuTask(const std::shared_ptr<FeishuRun>& run) {
  if (run->task.loadingMessageId) {
    log(QStringLiteral("[TaskPoll] 使用主服务 loading_message_id=") +
        StreamCharacters::first(*run->task.loadingMessageId, 12) + QStringLiteral("..."));
    fetchFeishuMemory(run);
    return;
  }
  postPlaceholder(
      run->task.unionId,
      {QStringLiteral("[TaskPoll] 飞书占位消息✓"), QStringLiteral("[TaskPoll] 飞书占位消息✗")},
      [run](const QString& id) { run->placeholderId = id; },
      [this, run] { fetchFeishuMemory(run); });
}

void TaskPollingService::fetchFeishuMemory(const std::shared_ptr<FeishuRun>& run) {
  // The owner may have left while the placeholder was awaited.
  if (!stillOwns(run->owner, feishuTaskLabel(run->task) + QStringLiteral("（未开始）"))) {
    run->done();
    return;
  }
  // No answer in time leaves the block empty; a late answer is not used.
  const auto waitOver = [this, run] {
    if (std::exchange(run->memoryWaitOver, true)) return;
    streamFeishuTask(run);
  };
  env_.client.fetchUserMemory(
      guarded(this, [run, waitOver](const std::optional<QJsonObject>& memory) {
        if (run->memoryWaitOver) return;
        run->memoryBlock = memoryBlock(memory);
        waitOver();
      }));
  after(ChatEngineTimings::memoryFetchTimeout, waitOver);
}

void TaskPollingService::streamFeishuTask(const std::shared_ptr<FeishuRun>& run) {
  // The owner may have left while the memory was awaited.
  if (!stillOwns(run->owner, feishuTaskLabel(run->task) + QStringLiteral("（未开始）"))) {
    run->done();
    return;
  }
  runQueuedStream(
      TaskRequestBodies::feishuTask(run->task, run->task.loadingMessageId.value_or(QString()),
                                    run->memoryBlock),
      [this, run](const QJsonObject& event) {
        showToolProgress(run->owner, event,
                         QStringLiteral("[TaskPoll] ⚙️ 飞书任务工具调用: "),
                         run->task.unionId, run->progressMessageId());
      },
      [this, run](const ScheduledTaskOutcome& outcome) { deliverFeishuOutcome(run, outcome); },
      run->done);
}

void TaskPollingService::deliverFeishuOutcome(const std::shared_ptr<FeishuRun>& run,
                                              const ScheduledTaskOutcome& outcome) {
  // Nothing of a run whose owner left goes out under the next one's token.
  if (!stillOwns(run->owner, feishuTaskLabel(run->task) + QStringLiteral(" 的回复"))) return;
  const bool answered =
      outcome.kind == ScheduledTaskOutcome::Kind::completed && !outcome.text.isEmpty();
  QString reply;
  if (answered) {
    reply = outcome.text;
    log(QStringLiteral("[TaskPoll] ✓ 飞书直达任务完成 len=%1").arg(StreamCharacters::count(reply)));
  } else if (outcome.kind == ScheduledTaskOutcome::Kind::completed) {
    reply = QStringLiteral("❌ 处理失败：服务返回空响应");
    log(QStringLiteral("[TaskPoll] 飞书直达任务返回空结果"), true);
  } else {
    reply = QStringLiteral("❌ 任务执行失败：") + outcome.text;
    log(QStringLiteral("[TaskPoll] 飞书直达任务失败: ") + outcome.text, true);
  }
  if (run->task.loadingMessageId)
    env_.client.postFeishuTaskResult(*run->task.loadingMessageId, reply);
  else if (!run->task.unionId.isEmpty())
    deliverToFeishu(run->owner, reply, run->placeholderId, run->task.unionId);

  if (answered) {
    showBubble(QStringLiteral("任务完成 ✓"), BubbleColor::success,
               ChatEngineTimings::taskEndBubbleSeconds);
    emit conversationsOutdated();
  } else {
    showBubble(QStringLiteral("任务执行失败 ❌"), BubbleColor::error,
               ChatEngineTimings::taskEndBubbleSeconds);
  }
}
