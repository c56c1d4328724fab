#include "chat/engine/WebSocketChatService.h"

#include "api/ServiceEndpoint.h"
#include "chat/engine/EngineTurnLog.h"
#include "chat/engine/TaskBoardPush.h"
#include "chat/engine/TodoChangedFrame.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "core/RedactURLForLog.h"
#include "platform/SettingsStore.h"

#include <QUrl>

namespace {

void framesSocketLog(const QString& message, AppLogger::Level level = AppLogger::Level::info) {
  AppLogger::shared().log(QStringLiteral("WebSocket"), message, level);
}

// The service's own live report pages are trusted without the panels' origin tiers: same
// scheme, host and port as the API, under "/r/live/".
bool framesIsLiveReportPage(const QUrl& url, const QString& apiBaseURL) {
  const QUrl api(apiBaseURL);
  if (!api.isValid() || api.host().isEmpty()) return false;
  const auto port = [](const QUrl& u) {
    return u.port(u.scheme() == QLatin1String("https") ? 443 : 80);
  };
  return url.scheme() == api.scheme() && url.host() == api.host() && port(url) == port(api) &&
         url.path().startsWith(QLatin1String("/r/live/"));
}

}  // namespace

void WebSocketChatService::dispatchPushFrame(const QString& type, const QJsonObject& frame) {
  // The task runner's frames and tool calls are handled inside the receive callback.
  if (type == QLatin1String("task")) {
    Q_EMIT taskFrameArrived(frame);
  } else if (type == QLatin1String("tool_invoke")) {
    handleToolInvoke(frame);
  } else if (type == QLatin1String("feishu_task")) {
    Q_EMIT feishuTaskFrameArrived(frame);
  } else if (type == QLatin1String("scheduled_task")) {
    Q_EMIT scheduledTaskArrived(frame);
  } else if (type == QLatin1String("session_id")) {
    const QString sessionId = JsonRead::stringOr(frame, QStringLiteral("session_id"));
    if (!sessionId.isEmpty()) queuePushStep([this, sessionId] { adoptPushedSessionId(sessionId); });
  } else if (type == QLatin1String("open_h5")) {
    dispatchOpenH5(frame);
  } else if (type == QLatin1String("close_h5")) {
    queuePushStep([this] { closePushedH5Panel(); });
  } else if (type == QLatin1String("session_list_updated")) {
    queuePushStep([this] { Q_EMIT conversationsOutdated(); });
  } else if (type == QLatin1String("session_messages_updated")) {
    const QString sessionId = JsonRead::stringOr(frame, QStringLiteral("session_id"));
    queuePushStep([this, sessionId] { Q_EMIT sessionMessagesUpdated(sessionId); });
  } else if (type == QLatin1String("task_board_update")) {
    const TaskBoardPush push = TaskBoardPush::read(frame);
    queuePushStep([this, push] { Q_EMIT taskBoardPushed(push); });
  } else if (type == QLatin1String("mention")) {
    queuePushStep([this, frame] { Q_EMIT mentionPushed(frame); });
  } else if (type.startsWith(QLatin1String("persona_"))) {
    queuePushStep([this, frame] { Q_EMIT personaPushed(frame); });
  } else if (type == QLatin1String("todo_changed")) {
    dispatchTodoChanged(frame);
  } else if (type == QLatin1String("view_node_added") ||
             type == QLatin1String("view_node_removed")) {
    // The web page of the canvas receives these frames itself.
    framesSocketLog(QStringLiteral("收到画板帧 ") + type +
                    QStringLiteral("，本端已无画板（网页端自己收），忽略"));
  } else if (const std::optional<QString> msgId =
                 JsonRead::string(frame, QStringLiteral("msg_id"))) {
    // An event of a reply, relayed with the id of its message.
    queuePushStep([this, frame, msgId = *msgId] { applyPushedStreamFrame(frame, msgId); });
  }
}

// A step queued before a sign-out or a tenant switch belongs to the identity that left, and one
// queued before the push connection was closed to the connection that is gone.
void WebSocketChatService::queuePushStep(std::function<void()> step) {
  QMetaObject::invokeMethod(
      this,
      [this, step = std::move(step), work = pushWork()] {
        if (isCurrentPushWork(work)) step();
      },
      Qt::QueuedConnection);
}

void WebSocketChatService::dispatchOpenH5(const QJsonObject& frame) {
  const QString text = JsonRead::stringOr(frame, QStringLiteral("url"));
  if (text.isEmpty()) return;
  const QString title =
      JsonRead::stringOr(frame, QStringLiteral("title"), QStringLiteral("页面预览"));
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || !isTrustedPushedPage(url)) {
    AppLogger::shared().log(QStringLiteral("H5Panel"),
                            QStringLiteral("⚠️ WS open_h5 丢弃：非自家源 url=") +
                                redactURLForLog(url.isValid() ? std::optional(url) : std::nullopt),
                            AppLogger::Level::warn);
    return;
  }
  queuePushStep([this, text, title] { openPushedH5Panel(text, title); });
}

bool WebSocketChatService::isTrustedPushedPage(const QUrl& url) const {
  // The service's own live report pages always open; the panel hosts may trust more.
  return framesIsLiveReportPage(url, env_.endpoint.apiBaseURL()) ||
         pushedPages_->isTrustedOrigin(url);
}

void WebSocketChatService::dispatchTodoChanged(const QJsonObject& frame) {
  const TodoChangedFrame::Verdict verdict = TodoChangedFrame::validate(frame);
  if (const auto* valid = std::get_if<TodoChangedFrame::Valid>(&verdict)) {
    queuePushStep([this, payload = valid->payload] { Q_EMIT todoChanged(payload); });
  } else if (const auto* bad = std::get_if<TodoChangedFrame::Bad>(&verdict)) {
    const QJsonValue source = frame.value(QStringLiteral("source"));
    const QString sourceText =
        source.isUndefined() ? QStringLiteral("-") : source.toVariant().toString();
    framesSocketLog(QStringLiteral("todo_changed 坏帧不转：") + bad->reason +
                        QStringLiteral(" source=") + sourceText,
                    AppLogger::Level::warn);
  }
}

void WebSocketChatService::adoptPushedSessionId(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> previous = currentSessionId();
  if (previous && *previous != sessionId && !rounds_.streams().contains(sessionId)) {
    EngineTurnLog::info(QStringLiteral("忽略陈旧 session_id 推送 sid=") +
                        EngineTurnLog::shortId(sessionId) + QStringLiteral(" current=") +
                        EngineTurnLog::shortId(*previous));
    return;
  }
  setCurrentSessionId(sessionId);
  noteSessionSwitch(previous);
}

void WebSocketChatService::openPushedH5Panel(const QString& url, const QString& title) {
  VELTO_EXPECT_MAIN_THREAD();
  if (isSidePanelContainerEnabled()) {
    pushedPages_->openReportTab(url, title, currentSessionId());
    return;
  }
  const H5PreviewInfo panel{.url = url, .title = title, .kzqToken = std::nullopt};
  appState_->showH5Preview(panel);
  if (const std::optional<QString> sessionId = currentSessionId(); sessionId)
    panelHost_->rememberH5Panel(*sessionId, panel);
}

// The panel cache keeps its entry: the session shows the page again when it is entered.
void WebSocketChatService::closePushedH5Panel() {
  VELTO_EXPECT_MAIN_THREAD();
  if (isSidePanelContainerEnabled()) {
    pushedPages_->closeReportTab(currentSessionId());
    return;
  }
  appState_->showH5Preview(std::nullopt);
}

bool WebSocketChatService::isSidePanelContainerEnabled() {
  if (!sidePanelContainerEnabled_)
    sidePanelContainerEnabled_ =
        env_.settings.value(QStringLiteral("side_panel_container"), true).toBool();
  return *sidePanelContainerEnabled_;
}
