#include "chat/engine/TaskPollingService.h"

#include "api/APIError.h"
#include "api/DomainError.h"
#include "api/ServerlessAPIClient.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/StreamCharacters.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "platform/Clock.h"
#include "platform/ScreenCapture.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace {

void screenshotLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("TaskPoll"), message);
}

QJsonObject screenshotError(const QString& message) {
  return {{QStringLiteral("status"), QStringLiteral("error")},
          {QStringLiteral("message"), message}};
}

QString screenshotErrorText(const ServerlessAPIClient::APIResult<QString>& result) {
  if (const auto* error = std::get_if<APIError>(&result)) return error->description();
  if (const auto* error = std::get_if<DomainError>(&result)) return error->description;
  return {};
}

}  // namespace

bool TaskPollingService::isScreenshotTask(const TaskData& task) {
  return task.taskType == QLatin1String("screenshot") ||
         task.taskType == QLatin1String("screen_capture");
}

QString TaskPollingService::newScreenshotPath() const {
  return QDir(env_.temporaryFolder)
      .filePath(QStringLiteral("screenshot_%1_%2.png")
                    .arg(env_.clock.nowMSecsSinceEpoch())
                    .arg(QUuid::createUuid().toString(QUuid::Id128)));
}

void TaskPollingService::runScreenshotTask(const TaskData& task, const RunOwner& owner) {
  screenshotLog(QStringLiteral("执行截图任务: ") + StreamCharacters::first(task.taskId, 8) +
                QStringLiteral("..."));
  const QString path = newScreenshotPath();
  ScreenCaptureResult capture;
  if (QDir().mkpath(env_.temporaryFolder))
    capture = env_.screenCapture.captureToFile(path);
  else
    capture.failure = QStringLiteral("临时文件夹不可用");
  QByteArray bytes;
  bool readable = false;
  if (capture.success && capture.path) {
    QFile file(*capture.path);
    readable = file.open(QIODevice::ReadOnly);
    if (readable) bytes = file.readAll();
  }
  // The picture of the screen never stays on disk: it travels from memory.
  QFile::remove(path);
  if (capture.path && *capture.path != path) QFile::remove(*capture.path);

  if (!readable) {
    if (!capture.failure.isEmpty())
      screenshotLog(QStringLiteral("截图失败原因: ") + capture.failure);
    failScreenshot(task);
    return;
  }
  uploadScreenshot(task, owner, capture, bytes);
}

void TaskPollingService::failScreenshot(const TaskData& task) {
  screenshotLog(QStringLiteral("截图失败"));
  env_.client.postTaskResultWithRetry(task.taskId, screenshotError(QStringLiteral("截图失败")), {});
  env_.client.sendFeishuText(task.userId, QStringLiteral("❌ 截图失败，无法读取屏幕画面"),
                             [](bool) {});
  showBubble(QStringLiteral("截图失败 ❌"), BubbleColor::error,
             ChatEngineTimings::taskEndBubbleSeconds);
}

void TaskPollingService::uploadScreenshot(const TaskData& task, const RunOwner& owner,
                                          const ScreenCaptureResult& capture,
                                          const QByteArray& bytes) {
  screenshotLog(QStringLiteral("✓ 截图成功: ") + capture.path.value_or(QString()) +
                QStringLiteral(" [") + capture.sizeText.value_or(QStringLiteral("?")) +
                QStringLiteral("]"));
  env_.client.uploadScreenshot(
      bytes, QStringLiteral("screenshot.png"),
      guarded(this, [this, task, owner, sizeText = capture.sizeText](
                        const ServerlessAPIClient::APIResult<QString>& result) {
        const QString* key = std::get_if<QString>(&result);
        onScreenshotUploaded(task, owner, sizeText,
                             key ? std::optional<QString>(*key) : std::nullopt,
                             screenshotErrorText(result));
      }));
}

void TaskPollingService::onScreenshotUploaded(const TaskData& task, const RunOwner& owner,
                                              const std::optional<QString>& sizeText,
                                              const std::optional<QString>& imageKey,
                                              const QString& error) {
  // The picture of one user's screen never reaches the next one's Feishu, nor its report.
  if (!stillOwns(owner, QStringLiteral("截图任务 ") + StreamCharacters::first(task.taskId, 8) +
                            QStringLiteral("... 的结果")))
    return;
  if (!imageKey) {
    screenshotLog(QStringLiteral("截图上传失败: ") + error);
    env_.client.postTaskResultWithRetry(task.taskId,
                                        screenshotError(QStringLiteral("上传失败: ") + error), {});
    env_.client.sendFeishuText(task.userId, QStringLiteral("❌ 截图失败：") + error, [](bool) {});
    showBubble(QStringLiteral("截图上传失败 ❌"), BubbleColor::error,
               ChatEngineTimings::taskEndBubbleSeconds);
    return;
  }
  env_.client.postTaskResultWithRetry(
      task.taskId,
      {{QStringLiteral("status"), QStringLiteral("success")},
       {QStringLiteral("image_key"), *imageKey},
       {QStringLiteral("resolution"), sizeText.value_or(QString())}},
      {});
  env_.client.sendFeishuImage(
      task.userId, *imageKey,
      guarded(
          this, [owner](const TaskPollingService& service) { return service.owns(owner); },
          [this](bool sent) {
            if (sent)
              showBubble(QStringLiteral("截图已发送 ✓"), BubbleColor::success,
                         ChatEngineTimings::taskEndBubbleSeconds);
            else
              showBubble(QStringLiteral("截图上传成功但发送失败"), BubbleColor::warning,
                         ChatEngineTimings::taskEndBubbleSeconds);
          }));
}
