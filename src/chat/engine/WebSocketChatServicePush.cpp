#include "chat/engine/FolderDigest.h"
#include "chat/engine/WebSocketChatService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/PushConnection.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "platform/SettingsStore.h"
#include "platform/SharedNetworkSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>

namespace {

void pushEngineLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("WebSocketChat"), message);
}

}  // namespace

void WebSocketChatService::connect() {
  VELTO_EXPECT_MAIN_THREAD();
  pushConnection().open();
}

void WebSocketChatService::disconnectPush() {
  VELTO_EXPECT_MAIN_THREAD();
  ++pushGeneration_;
  if (pushConnection_) pushConnection_->close();
}

WebSocketChatService::PushWork WebSocketChatService::pushWork() const {
  return {pushGeneration_, workOwner()};
}

bool WebSocketChatService::isCurrentPushWork(const PushWork& work) const {
  return work.generation == pushGeneration_ && ownsWork(work.owner);
}

void WebSocketChatService::handlePushMessage(const QString& text) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!isSignedInForPush()) return;
  const std::optional<QJsonObject> frame = JsonRead::parseObject(text.toUtf8());
  if (!frame || frame->isEmpty()) return;
  const std::optional<QString> type = JsonRead::string(*frame, QStringLiteral("type"));
  if (!type) return;
  dispatchPushFrame(*type, *frame);
}

QStringList WebSocketChatService::clientCapabilities() {
  static const QStringList fixed = {
      QStringLiteral("screen_capture"),   QStringLiteral("screen_control"),
      QStringLiteral("file_operations"),  QStringLiteral("ai_agent"),
      QStringLiteral("native_actions"),   QStringLiteral("browser_operations"),
      QStringLiteral("advanced_browser"), QStringLiteral("mcp_services"),
      QStringLiteral("shell_exec"),       QStringLiteral("file_move"),
      QStringLiteral("file_search"),      QStringLiteral("file_organize"),
      QStringLiteral("project_memory"),   QStringLiteral("oss_upload"),
      QStringLiteral("open_file"),        QStringLiteral("file_edit"),
      QStringLiteral("file_download"),
  };
  if (!officeToolAvailable_)
    officeToolAvailable_ =
        (env_.resourceFolder.isEmpty() ? FolderDigest::officeToolURL()
                                       : FolderDigest::officeToolURL(env_.resourceFolder))
            .has_value();

  QStringList capabilities = fixed;
  if (*officeToolAvailable_) capabilities.append(QStringLiteral("dazozerar"));
  if (isSidePanelContainerEnabled()) capabilities.append(QStringLiteral("office_editor"));
  capabilities.append(extraCapabilities_->extraCapabilities());
  return capabilities;
}

void WebSocketChatService::fetchPendingTasks() {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> deviceId = env_.config.deviceId();
  const std::optional<QString> unionId = env_.config.userUnionId();
  if (!deviceId || !unionId) return;
  const std::optional<QUrl> url = env_.endpoint.restURL(
      QStringLiteral("/api/native/pending_tasks"),
      {{QStringLiteral("device_id"), *deviceId}, {QStringLiteral("union_id"), *unionId}});
  if (!url) return;

  const auto stillCurrent = [self = QPointer(this), work = pushWork()] {
    return self && self->isCurrentPushWork(work) && self->isSignedInForPush();
  };
  ServiceRequest::get(sharedNetworkSession(), env_.endpoint.requestWithCommonHeaders(*url),
                      ChatEngineTimings::pendingTasksTimeout,
                      [self = QPointer(this), stillCurrent](const ServiceResponse& response) {
                        if (!stillCurrent()) return;
                        if (response.transportError) {
                          pushEngineLog(QStringLiteral("⚠️ 拉取 pending_tasks 失败: ") +
                                        *response.transportError);
                          return;
                        }
                        const QJsonDocument document = QJsonDocument::fromJson(response.body);
                        if (!document.isArray()) return;
                        const std::optional<QList<QJsonObject>> tasks =
                            JsonRead::objectList(document.array());
                        if (!tasks || tasks->isEmpty()) return;
                        pushEngineLog(QStringLiteral("收到 ") + QString::number(tasks->size()) +
                                      QStringLiteral(" 个离线积压定时任务"));
                        // One step of the main thread per task, in the order of the reply.
                        for (const QJsonObject& task : *tasks) {
                          QMetaObject::invokeMethod(
                              self,
                              [self, stillCurrent, task] {
                                if (stillCurrent()) Q_EMIT self->scheduledTaskArrived(task);
                              },
                              Qt::QueuedConnection);
                        }
                      });
}

PushConnection& WebSocketChatService::pushConnection() {
  if (pushConnection_) return *pushConnection_;
  pushConnection_ = new PushConnection(
      [this] {
        return PushConnection::Identity{
            .deviceId = env_.config.deviceId(),
            .token = env_.deviceToken ? env_.deviceToken() : std::nullopt,
            .gatewayURL = env_.config.chatGatewayURL(),
        };
      },
      [this] { return clientCapabilities(); },
      [this](std::chrono::milliseconds delay, std::function<void()> step) {
        after(delay, std::move(step));
      },
      this);
  QObject::connect(pushConnection_, &PushConnection::stateChanged, this,
                   &WebSocketChatService::setConnectionState);
  QObject::connect(pushConnection_, &PushConnection::opened, this,
                   &WebSocketChatService::handlePushOpened);
  QObject::connect(pushConnection_, &PushConnection::frameReceived, this,
                   &WebSocketChatService::handlePushMessage);
  QObject::connect(pushConnection_, &PushConnection::reconnectScheduled, this,
                   &WebSocketChatService::stopTurnAwaitingPush);
  return *pushConnection_;
}

void WebSocketChatService::handlePushOpened() {
  fetchPendingTasks();
  Q_EMIT conversationsOutdated();
}

void WebSocketChatService::stopTurnAwaitingPush() {
  if (!isPending()) return;
  const auto stream = rounds_.streams().constFind(currentSessionId().value_or(QString()));
  if (stream == rounds_.streams().cend() || !stream->transfer) stop();
}

// Without the sign-in hook, holding a device token counts as signed in.
bool WebSocketChatService::isSignedInForPush() const {
  // Without the app state (a bare engine) a held device token stands for the sign-in.
  if (appState_.isBound()) return appState_->isSignedIn();
  return env_.deviceToken && env_.deviceToken().has_value();
}
