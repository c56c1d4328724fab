#include "chat/engine/PushDesk.h"

#include "chat/engine/RoundKeeper.h"

#include "api/ServiceRequest.h"
#include "chat/engine/ActionScope.h"
#include "chat/engine/BrowserBridge.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineClock.h"
#include "chat/engine/EngineTurnLog.h"
#include "chat/engine/FolderDigest.h"
#include "chat/engine/LocalActionDispatcher.h"
#include "chat/engine/LocalToolSetup.h"
#include "chat/engine/PushConnection.h"
#include "chat/engine/RoundKeeper.h"
#include "chat/engine/ServiceAddresses.h"
#include "chat/engine/ShownSessionWrites.h"
#include "chat/engine/SignedInIdentity.h"
#include "chat/engine/StreamApplier.h"
#include "chat/engine/TaskBoardPush.h"
#include "chat/engine/TodoChangedFrame.h"
#include "chat/engine/ToolCallContent.h"
#include "chat/engine/ToolInvokeFrame.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/engine/WorkOwnership.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/LoggedText.h"
#include "core/MainThreadCheck.h"
#include "core/RedactURLForLog.h"
#include "platform/SharedNetworkSession.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

PushDesk::PushDesk(WebSocketChatService& engine, const Core& core, RoundKeeper& rounds,
                   StreamApplier& stream)
    : engine_(engine), core_(core), rounds_(rounds), stream_(stream) {}

void PushDesk::connect() {
  VELTO_EXPECT_MAIN_THREAD();
  pushConnection().open();
}

void PushDesk::disconnect() {
  VELTO_EXPECT_MAIN_THREAD();
  ++generation_;
  if (connection_) connection_->close();
}

PushDesk::PushWork PushDesk::pushWork() const {
  return {generation_, core_.work.workOwner()};
}

bool PushDesk::isCurrentPushWork(const PushWork& work) const {
  return work.generation == generation_ && core_.work.ownsWork(work.owner);
}

void PushDesk::handleMessage(const QString& text) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!isSignedInForPush()) return;
  const std::optional<QJsonObject> frame = JsonRead::parseObject(text.toUtf8());
  if (!frame || frame->isEmpty()) return;
  const std::optional<QString> type = JsonRead::string(*frame, QStringLiteral("type"));
  if (!type) return;
  dispatchPushFrame(*type, *frame);
}

QStringList PushDesk::clientCapabilities() {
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
    officeToolAvailable_ = (core_.tools.resourceFolder().isEmpty()
                                ? FolderDigest::officeToolURL()
                                : FolderDigest::officeToolURL(core_.tools.resourceFolder()))
                               .has_value();

  QStringList capabilities = fixed;
  if (*officeToolAvailable_) capabilities.append(QStringLiteral("dazozerar"));
  if (isSidePanelContainerEnabled()) capabilities.append(QStringLiteral("office_editor"));
  capabilities.append(engine_.extraCapabilities()->extraCapabilities());
  return capabilities;
}

void PushDesk::fetchPendingTasks() {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> deviceId = core_.identity.deviceId();
  const std::optional<QString> unionId = core_.identity.userUnionId();
  if (!deviceId || !unionId) return;
  const std::optional<QUrl> url = core_.service.restURL(
      QStringLiteral("/api/native/pending_tasks"),
      {{QStringLiteral("device_id"), *deviceId}, {QStringLiteral("union_id"), *unionId}});
  if (!url) return;

  const auto stillCurrent = [self = QPointer(&engine_), this, work = pushWork()] {
    return self && isCurrentPushWork(work) && isSignedInForPush();
  };
  ServiceRequest::get(
      sharedNetworkSession(), core_.service.requestWithCommonHeaders(*url),
      ChatEngineTimings::pendingTasksTimeout,
      [self = QPointer(&engine_), stillCurrent](const ServiceResponse& response) {
        if (!stillCurrent()) return;
        if (response.transportError) {
          EngineTurnLog::info(QStringLiteral("⚠️ 拉取 pending_tasks 失败: ") +
                              *response.transportError);
          return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(response.body);
        if (!document.isArray()) return;
        const std::optional<QList<QJsonObject>> tasks = JsonRead::objectList(document.array());
        if (!tasks || tasks->isEmpty()) return;
        EngineTurnLog::info(QStringLiteral("收到 ") + QString::number(tasks->size()) +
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

PushConnection& PushDesk::pushConnection() {
  if (connection_) return *connection_;
  connection_ = new PushConnection(
      [this] {
        return PushConnection::Identity{
            .deviceId = core_.identity.deviceId(),
            .token = core_.identity.deviceToken(),
            .gatewayURL = core_.service.chatGatewayURL(),
        };
      },
      [this] { return clientCapabilities(); },
      [this](std::chrono::milliseconds delay, std::function<void()> step) {
        core_.clock.after(delay, std::move(step));
      },
      &engine_);
  QObject::connect(
      connection_, &PushConnection::stateChanged, &engine_,
      [this](const WSConnectionState& state) { core_.shown.setConnectionState(state); });
  QObject::connect(connection_, &PushConnection::opened, &engine_, [this] { handlePushOpened(); });
  QObject::connect(connection_, &PushConnection::frameReceived, &engine_,
                   [this](const QString& text) { handleMessage(text); });
  QObject::connect(connection_, &PushConnection::reconnectScheduled, &engine_,
                   [this] { stopTurnAwaitingPush(); });
  return *connection_;
}

void PushDesk::handlePushOpened() {
  fetchPendingTasks();
  Q_EMIT engine_.conversationsOutdated();
}

void PushDesk::stopTurnAwaitingPush() {
  if (!engine_.isPending()) return;
  if (!rounds_.streamIsTransferring(engine_.currentSessionId().value_or(QString()))) engine_.stop();
}

// Without the sign-in hook, holding a device token counts as signed in.
bool PushDesk::isSignedInForPush() const {
  // Without the app state (a bare engine) a held device token stands for the sign-in.
  if (engine_.appState().isBound()) return engine_.appState()->isSignedIn();
  return core_.identity.deviceToken().has_value();
}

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

void PushDesk::dispatchPushFrame(const QString& type, const QJsonObject& frame) {
  // The task runner's frames and tool calls are handled inside the receive callback.
  if (type == QLatin1String("task")) {
    Q_EMIT engine_.taskFrameArrived(frame);
  } else if (type == QLatin1String("tool_invoke")) {
    handleToolInvoke(frame);
  } else if (type == QLatin1String("feishu_task")) {
    Q_EMIT engine_.feishuTaskFrameArrived(frame);
  } else if (type == QLatin1String("scheduled_task")) {
    Q_EMIT engine_.scheduledTaskArrived(frame);
  } else if (type == QLatin1String("session_id")) {
    const QString sessionId = JsonRead::stringOr(frame, QStringLiteral("session_id"));
    if (!sessionId.isEmpty()) queuePushStep([this, sessionId] { adoptPushedSessionId(sessionId); });
  } else if (type == QLatin1String("open_h5")) {
    dispatchOpenH5(frame);
  } else if (type == QLatin1String("close_h5")) {
    queuePushStep([this] { closePushedH5Panel(); });
  } else if (type == QLatin1String("session_list_updated")) {
    queuePushStep([this] { Q_EMIT engine_.conversationsOutdated(); });
  } else if (type == QLatin1String("session_messages_updated")) {
    const QString sessionId = JsonRead::stringOr(frame, QStringLiteral("session_id"));
    queuePushStep([this, sessionId] { Q_EMIT engine_.sessionMessagesUpdated(sessionId); });
  } else if (type == QLatin1String("task_board_update")) {
    const TaskBoardPush push = TaskBoardPush::read(frame);
    queuePushStep([this, push] { Q_EMIT engine_.taskBoardPushed(push); });
  } else if (type == QLatin1String("mention")) {
    queuePushStep([this, frame] { Q_EMIT engine_.mentionPushed(frame); });
  } else if (type.startsWith(QLatin1String("persona_"))) {
    queuePushStep([this, frame] { Q_EMIT engine_.personaPushed(frame); });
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
    queuePushStep([this, frame, msgId = *msgId] { stream_.applyPushedStreamFrame(frame, msgId); });
  }
}

// A step queued before a sign-out or a tenant switch belongs to the identity that left, and one
// queued before the push connection was closed to the connection that is gone.
void PushDesk::queuePushStep(std::function<void()> step) {
  QMetaObject::invokeMethod(
      &engine_,
      [this, step = std::move(step), work = pushWork()] {
        if (isCurrentPushWork(work)) step();
      },
      Qt::QueuedConnection);
}

void PushDesk::dispatchOpenH5(const QJsonObject& frame) {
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

bool PushDesk::isTrustedPushedPage(const QUrl& url) const {
  // The service's own live report pages always open; the panel hosts may trust more.
  return framesIsLiveReportPage(url, core_.service.apiBaseURL()) ||
         engine_.pushedPages()->isTrustedOrigin(url);
}

void PushDesk::dispatchTodoChanged(const QJsonObject& frame) {
  const TodoChangedFrame::Verdict verdict = TodoChangedFrame::validate(frame);
  if (const auto* valid = std::get_if<TodoChangedFrame::Valid>(&verdict)) {
    queuePushStep([this, payload = valid->payload] { Q_EMIT engine_.todoChanged(payload); });
  } else if (const auto* bad = std::get_if<TodoChangedFrame::Bad>(&verdict)) {
    const QJsonValue source = frame.value(QStringLiteral("source"));
    const QString sourceText =
        source.isUndefined() ? QStringLiteral("-") : source.toVariant().toString();
    framesSocketLog(QStringLiteral("todo_changed 坏帧不转：") + bad->reason +
                        QStringLiteral(" source=") + sourceText,
                    AppLogger::Level::warn);
  }
}

void PushDesk::adoptPushedSessionId(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> previous = engine_.currentSessionId();
  if (previous && *previous != sessionId && !rounds_.hasLiveRound(sessionId)) {
    EngineTurnLog::info(QStringLiteral("忽略陈旧 session_id 推送 sid=") +
                        EngineTurnLog::shortId(sessionId) + QStringLiteral(" current=") +
                        EngineTurnLog::shortId(*previous));
    return;
  }
  core_.shown.setCurrentSessionId(sessionId);
  core_.shown.noteSessionSwitch(previous);
}

void PushDesk::openPushedH5Panel(const QString& url, const QString& title) {
  VELTO_EXPECT_MAIN_THREAD();
  if (isSidePanelContainerEnabled()) {
    engine_.pushedPages()->openReportTab(url, title, engine_.currentSessionId());
    return;
  }
  const H5PreviewInfo panel{.url = url, .title = title, .kzqToken = std::nullopt};
  engine_.appState()->showH5Preview(panel);
  if (const std::optional<QString> sessionId = engine_.currentSessionId(); sessionId)
    engine_.panelHost()->rememberH5Panel(*sessionId, panel);
}

// The panel cache keeps its entry: the session shows the page again when it is entered.
void PushDesk::closePushedH5Panel() {
  VELTO_EXPECT_MAIN_THREAD();
  if (isSidePanelContainerEnabled()) {
    engine_.pushedPages()->closeReportTab(engine_.currentSessionId());
    return;
  }
  engine_.appState()->showH5Preview(std::nullopt);
}

bool PushDesk::isSidePanelContainerEnabled() {
  if (!sidePanelContainerEnabled_)
    sidePanelContainerEnabled_ = core_.tools.sidePanelContainerSetting();
  return *sidePanelContainerEnabled_;
}

namespace {

// "folder:<the folder's tag>", "unresolved".
QString toolCallScopeText(const NativeFolderBinding& binding) {
  if (binding.kind == NativeFolderBinding::Kind::unresolved) return QStringLiteral("unresolved");
  return QStringLiteral("folder:") + LoggedText::path(QDir::cleanPath(binding.path));
}

QString toolCallActionText(const QJsonObject& input) {
  const QJsonValue action = input.value(QStringLiteral("action"));
  if (action.isUndefined()) return QStringLiteral("?");
  return action.toVariant().toString();
}

}  // namespace

void PushDesk::handleToolInvoke(const QJsonObject& frame) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<ToolInvokeFrame> call = ToolInvokeFrame::read(frame);
  if (!call) {
    EngineTurnLog::info(QStringLiteral("⚠️ tool_invoke 缺少 request_id 或 tool_input"));
    return;
  }
  // Signed out there is no token to answer with.
  if (!isSignedInForPush()) return;
  const PushWork work = pushWork();
  const QString sessionKey = ActionScope::trimBlanks(call->sessionId);
  // Only a round this machine runs, or a scheduled task it runs, acts on it.
  if (!hasLiveRound(sessionKey)) {
    EngineTurnLog::warn(
        QStringLiteral("⚠️ tool_invoke 拒绝：会话没有进行中的一轮 requestId=") +
        EngineTurnLog::shortId(call->requestId) + QStringLiteral(" sid=") +
        EngineTurnLog::shortId(sessionKey));
    postToolResult(call->requestId, ToolCallContent::noLiveRoundReply(), work);
    return;
  }

  const std::optional<QString> lease = taskLeaseFolder(sessionKey);
  NativeFolderBinding binding =
      ActionScope::resolve(call->sessionId, lease, resolveSessionFolder(call->sessionId));
  // A folder is the service's word until this computer bound it: none is used before that.
  if (binding.kind == NativeFolderBinding::Kind::folder) {
    if (const std::optional<QString> refusal = engine_.sessions()->folderRefusal(binding.path)) {
      EngineTurnLog::warn(QStringLiteral("⚠️ tool_invoke 不使用会话的文件夹：") +
                          *refusal);
      binding = NativeFolderBinding::unresolved(
          NativeFolderBinding::ScopeError::sessionNoFolder,
          *refusal + QStringLiteral("，已拒绝执行本机文件/命令操作。"));
    }
  }
  EngineTurnLog::info(QStringLiteral("🔧 tool_invoke requestId=") +
                      EngineTurnLog::shortId(call->requestId) + QStringLiteral(" tool=") +
                      call->toolName + QStringLiteral(" action=") +
                      toolCallActionText(call->toolInput) + QStringLiteral(" sid=") +
                      EngineTurnLog::shortId(call->sessionId) + QStringLiteral(" scope=") +
                      toolCallScopeText(binding));
  const QJsonObject input = ToolCallContent::injectSessionId(call->toolInput, call->sessionId);
  if (call->toolName == ToolCallContent::browserToolName) {
    runBrowserToolCall(*call, input, binding, work);
  } else {
    runNativeToolCall(*call, input, binding, work);
  }
}

std::optional<QString> PushDesk::taskLeaseFolder(const QString& sessionId) const {
  if (sessionId.isEmpty()) return std::nullopt;
  return core_.tools.scheduledTaskFolder(sessionId);
}

bool PushDesk::hasLiveRound(const QString& sessionId) const {
  if (sessionId.isEmpty()) return false;
  return rounds_.hasLiveRound(sessionId) ||
         taskLeaseFolder(sessionId).has_value();
}

SessionFolderAnswer PushDesk::resolveSessionFolder(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString id = ActionScope::trimBlanks(sessionId);
  if (id.isEmpty()) return SessionFolderAnswer::unrecognised();
  const std::optional<SessionFolderEntry> entry = engine_.sessions()->seededFolder(id);
  if (entry) {
    if (!entry->folder.isEmpty()) return SessionFolderAnswer::withFolder(entry->folder);
    if (entry->containerId.isEmpty()) return SessionFolderAnswer::withoutFolder();
    const QString projectFolder = ActionScope::trimBlanks(
        engine_.sessions()->projectFolder(entry->containerId).value_or(QString()));
    if (!projectFolder.isEmpty()) return SessionFolderAnswer::withFolder(projectFolder);
  }
  const qsizetype entries = engine_.sessions()->folderEntryCount();
  const qsizetype listed = engine_.sessions()->conversationCount();
  EngineTurnLog::warn(QStringLiteral("⚠️ 本机不认识会话 ") + EngineTurnLog::shortId(id) +
                      QStringLiteral(" —— 登记簿 ") + QString::number(entries) +
                      QStringLiteral(" 条、") + QStringLiteral("会话表 ") +
                      QString::number(listed) +
                      QStringLiteral(" 条，本轮本机文件/命令动作将被拒绝"));
  return SessionFolderAnswer::unrecognised();
}

void PushDesk::runBrowserToolCall(const ToolInvokeFrame& call, const QJsonObject& input,
                                  const NativeFolderBinding& binding, const PushWork& work) {
  const ToolCallContent::BrowserCall browser = ToolCallContent::browserCall(input);
  if (browser.action.isEmpty()) {
    finishToolCall(call, binding,
                   ToolCallContent::browserErrorReply(QStringLiteral("bad_request"),
                                                      QStringLiteral("缺少 action")),
                   work);
    return;
  }
  engine_.browserBridge()->perform(
      browser.action, browser.params, call.sessionId,
      [self = QPointer(&engine_), call, binding, work](const BrowserBridge::Result& result) {
        const QString reply = ToolCallContent::browserReply(result);
        // The bridge may answer on any thread; the engine may be gone by then.
        postToMain(self, [self, call, binding, work, reply] {
          engineInside(*self).push.finishToolCall(call, binding, reply, work);
        });
      });
}

void PushDesk::runNativeToolCall(const ToolInvokeFrame& call, const QJsonObject& input,
                                 const NativeFolderBinding& binding, const PushWork& work) {
  const std::optional<QString> action = JsonRead::string(input, QStringLiteral("action"));
  if (!action) {
    finishToolCall(call, binding, ToolCallContent::missingActionReply(), work);
    return;
  }
  // Actions block (files, commands, devices) for as long as they take.
  runInBackground(
      BackgroundPool::blocking, &engine_,
      [dispatcher = engine_.localActions().share(), action = *action, input, binding] {
        return ToolCallContent::nativeReplyText(dispatcher->dispatchAction(action, input, binding));
      },
      [this, call, binding, work](const QString& reply) {
        finishToolCall(call, binding, reply, work);
      });
}

void PushDesk::finishToolCall(const ToolInvokeFrame& call, const NativeFolderBinding& binding,
                              const QString& reply, const PushWork& work) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString content = ActionScope::scopeErrorReply(reply, binding);
  stream_.showLocalToolOutcome(call, content);
  // A tool may have changed files that an open office editor shows.
  Q_EMIT engine_.filesMayHaveChanged(call.sessionId.isEmpty() ? std::nullopt
                                                              : std::optional(call.sessionId));
  postToolResult(call.requestId, content, work);
}

void PushDesk::postToolResult(const QString& requestId, const QString& content,
                              const PushWork& work, int attempt) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString shortRequest = EngineTurnLog::shortId(requestId);
  if (!isCurrentPushWork(work)) {
    EngineTurnLog::info(
        QStringLiteral("⚠️ postToolResult: 登录身份已变，结果丢弃 requestId=") +
        shortRequest);
    return;
  }
  const std::optional<QString> token = core_.identity.deviceToken();
  const std::optional<QUrl> url = core_.service.restURL(QStringLiteral("/api/native/tool_result"));
  if (!token || !url) {
    EngineTurnLog::info(QStringLiteral("⚠️ postToolResult: no token or URL"));
    return;
  }
  const QJsonObject body{
      {QStringLiteral("request_id"), requestId},
      {QStringLiteral("content"), content},
      {QStringLiteral("is_error"), false},
  };
  ServiceRequest::postJSON(
      sharedNetworkSession(), core_.service.requestWithCommonHeaders(*url), body,
      ChatEngineTimings::toolResultTimeout,
      guarded(&engine_, [&engine = engine_, requestId, content, work, attempt,
                         shortRequest](const ServiceResponse& response) {
        if (response.transportError) {
          EngineTurnLog::info(QStringLiteral("⚠️ postToolResult failed: ") +
                              *response.transportError);
        } else {
          EngineTurnLog::info(QStringLiteral("✓ postToolResult requestId=") + shortRequest +
                              QStringLiteral(" status=") + QString::number(response.status));
          if (response.status < 500) return;
        }
        // The agent's round waits for this answer; a short outage should not end it.
        if (attempt >= ChatEngineTimings::toolResultMaxRetries) {
          EngineTurnLog::warn(QStringLiteral("⚠️ postToolResult 放弃 requestId=") +
                              shortRequest + QStringLiteral("，已重试 ") +
                              QString::number(attempt) + QStringLiteral(" 次"));
          return;
        }
        const std::chrono::milliseconds delay =
            ChatEngineTimings::toolResultRetryDelay * (1 << attempt);
        EngineTurnLog::info(QStringLiteral("↻ postToolResult requestId=") + shortRequest +
                            QStringLiteral(" 第 ") + QString::number(attempt + 1) +
                            QStringLiteral(" 次重试，") + QString::number(delay.count()) +
                            QStringLiteral("ms 后"));
        engineInside(engine).after(
            delay, guarded(&engine, [&engine, requestId, content, work, attempt] {
              engineInside(engine).push.postToolResult(requestId, content, work, attempt + 1);
            }));
      }));
}
