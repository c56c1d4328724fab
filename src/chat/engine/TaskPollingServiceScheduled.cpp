#include "chat/engine/TaskPollingService.h"

#include "api/ServerlessAPIClient.h"
#include "api/ServiceRequest.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/ScheduledTask.h"
#include "chat/engine/ScheduledTaskFolderLease.h"
#include "chat/engine/ScheduledTaskFolders.h"
#include "chat/engine/StreamCharacters.h"
#include "chat/engine/TaskRequestBodies.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/LoggedText.h"
#include "platform/SharedNetworkSession.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>

namespace {

// The frame's "pending_task_id" as the refusal line shows it; "?" when it is absent.
QString scheduledPrintedId(const QJsonObject& frame) {
  const QJsonValue id = frame.value(QStringLiteral("pending_task_id"));
  if (id.isUndefined()) return QStringLiteral("?");
  if (id.isString()) return id.toString();
  if (id.isDouble()) return QString::number(id.toDouble(), 'g', 17);
  if (id.isBool()) return id.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (id.isNull()) return QStringLiteral("null");
  const QJsonDocument document =
      id.isArray() ? QJsonDocument(id.toArray()) : QJsonDocument(id.toObject());
  return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

// The path with its symbolic links resolved where it exists, so that a link cannot lead out
// of the bound folder; the cleaned path where it does not.
QString scheduledResolvedPath(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

}  // namespace

void TaskPollingService::runScheduledTask(const QJsonObject& frame) {
  const std::optional<ScheduledTask> task = ScheduledTask::fromFrame(frame);
  if (!task) {
    log(QStringLiteral("[Scheduled] ⚠️ 跳过无效定时任务 id=") +
            scheduledPrintedId(frame) + QStringLiteral("：缺少 action_prompt"),
        true);
    return;
  }
  log(QStringLiteral("[Scheduled] ← 收到定时任务 id=%1 name ").arg(task->pendingTaskId) +
      LoggedText::typed(task->name));
  showBubble(QStringLiteral("⏳ 定时任务：") + StreamCharacters::first(task->name, 20),
             BubbleColor::info, ChatEngineTimings::taskStartBubbleSeconds);
  performScheduledTask(*task, currentOwner());
}

QString TaskPollingService::acceptedScheduledFolder(const ScheduledTask& task) {
  if (!task.folderPath || task.folderPath->isEmpty()) return {};
  const std::optional<QString> bound =
      task.sessionId ? sessionFolders_->boundFolder(*task.sessionId) : std::nullopt;
  if (bound && !bound->isEmpty() && QDir::isAbsolutePath(*task.folderPath)) {
    const QString root = scheduledResolvedPath(*bound);
    const QString folder = scheduledResolvedPath(*task.folderPath);
    if (folder == root || folder.startsWith(root + QLatin1Char('/'))) return folder;
  }
  log(QStringLiteral("[Scheduled] ⚠️ 定时任务 id=%1 的 folder_path "
                     "不在会话绑定的文件夹内，已忽略")
          .arg(task.pendingTaskId),
      true);
  return {};
}

void TaskPollingService::performScheduledTask(const ScheduledTask& task, const RunOwner& owner) {
  const std::optional<QString> session =
      task.sessionId && !task.sessionId->isEmpty() ? task.sessionId : std::nullopt;
  const QJsonArray capabilities =
      capabilities_->capabilityReport(TaskRequestBodies::scheduledCapabilities(), session);
  const QJsonObject body = TaskRequestBodies::scheduledTask(task, capabilities);

  const std::shared_ptr<ScheduledTaskFolderLease> lease =
      env_.folders.lease(task.sessionId.value_or(QString()), acceptedScheduledFolder(task));
  // In case the stream never ends.
  after(ChatEngineTimings::scheduledFolderSafetyRelease, [lease] { lease->release(); });

  if (!TaskAgentStream::eventsURL(env_.client)) {
    lease->release();
    log(QStringLiteral("[Scheduled] ✗ 定时任务 id=%1 失败: 服务地址未配置").arg(task.pendingTaskId),
        true);
    reportTaskResult(task.pendingTaskId, false, QStringLiteral("服务地址未配置"), std::nullopt);
    return;
  }
  runAgentStream(
      body,
      [self = QPointer(this)](const QJsonObject& event) {
        if (self) self->handleScheduledTaskEvent(event);
      },
      [lease] { lease->release(); },
      [self = QPointer(this), task, owner, lease](const ScheduledTaskOutcome& outcome) {
        if (self) self->deliverScheduledOutcome(task, owner, lease, outcome);
      });
}

void TaskPollingService::handleScheduledTaskEvent(const QJsonObject& event) {
  if (const std::optional<QString> tool = toolCallName(event))
    log(QStringLiteral("[Scheduled] ⚙️ 工具调用: ") + *tool);
}

void TaskPollingService::deliverScheduledOutcome(
    const ScheduledTask& task, const RunOwner& owner,
    const std::shared_ptr<ScheduledTaskFolderLease>& lease, const ScheduledTaskOutcome& outcome) {
  const qint64 id = task.pendingTaskId;
  // Nothing of a run whose owner left goes out under the next one's token, and the session's
  // folder is no longer lent to tool calls.
  if (!stillOwns(owner, QStringLiteral("定时任务 id=%1 的结果").arg(id),
                 QStringLiteral("[Scheduled]"))) {
    lease->release();
    return;
  }
  switch (outcome.kind) {
    case ScheduledTaskOutcome::Kind::completed:
      log(QStringLiteral("[Scheduled] ✓ 定时任务 id=%1 完成 len=%2")
              .arg(id)
              .arg(StreamCharacters::count(outcome.text)));
      reportTaskResult(id, true, outcome.text, std::nullopt);
      showBubble(QStringLiteral("定时任务完成 ✓"), BubbleColor::success,
                 ChatEngineTimings::taskEndBubbleSeconds);
      return;
    case ScheduledTaskOutcome::Kind::failed:
      log(QStringLiteral("[Scheduled] ✗ 定时任务 id=%1 失败: ").arg(id) + outcome.text, true);
      reportTaskResult(id, false, outcome.text, std::nullopt);
      showBubble(QStringLiteral("定时任务失败 ❌"), BubbleColor::error,
                 ChatEngineTimings::taskEndBubbleSeconds);
      return;
    case ScheduledTaskOutcome::Kind::quotaExhausted:
      log(QStringLiteral("[Scheduled] ⛔ 定时任务 id=%1 未执行：额度用尽 ").arg(id) +
              StreamCharacters::first(outcome.text, 80),
          true);
      reportTaskResult(id, false, outcome.text, QStringLiteral("quota_exhausted"));
      showBubble(QStringLiteral("定时任务未执行：额度已用尽"), BubbleColor::error,
                 ChatEngineTimings::taskEndBubbleSeconds);
      return;
  }
}

void TaskPollingService::reportTaskResult(qint64 pendingTaskId, bool success, const QString& result,
                                          const std::optional<QString>& failureKind) {
  const std::optional<QUrl> url = env_.client.restURL(QStringLiteral("/client/task_result"));
  if (!url) return;
  QJsonObject body{{QStringLiteral("pending_task_id"), pendingTaskId},
                   {QStringLiteral("success"), success},
                   {QStringLiteral("result"), result}};
  if (!success && failureKind) body.insert(QStringLiteral("failure_kind"), *failureKind);
  ServiceRequest::postJSON(
      sharedNetworkSession(), env_.client.requestWithCommonHeaders(*url), body,
      ChatEngineTimings::taskResultReportTimeout,
      guarded(this, [this, pendingTaskId](const ServiceResponse& response) {
        if (response.transportError)
          log(QStringLiteral("[Scheduled] ⚠️ 回报结果失败 id=%1: ").arg(pendingTaskId) +
                  *response.transportError,
              true);
        else
          log(QStringLiteral("[Scheduled] ✓ 结果回报成功 id=%1").arg(pendingTaskId));
      }));
}
