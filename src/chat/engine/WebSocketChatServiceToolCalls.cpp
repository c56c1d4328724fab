#include "chat/engine/StreamEventTarget.h"
#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/ScheduledTaskFolders.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "chat/engine/ActionScope.h"
#include "chat/engine/BrowserBridge.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineTurnLog.h"
#include "chat/engine/LocalActionDispatcher.h"
#include "chat/engine/LocalToolOutcome.h"
#include "chat/engine/ScheduledTaskFolders.h"
#include "chat/engine/ToolCallContent.h"
#include "chat/engine/ToolInvokeFrame.h"
#include "core/Background.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "platform/SharedNetworkSession.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QPointer>

namespace {

// "folder:<last part>", "unresolved".
QString toolCallScopeText(const NativeFolderBinding& binding) {
  if (binding.kind == NativeFolderBinding::Kind::unresolved) return QStringLiteral("unresolved");
  return QStringLiteral("folder:") + QFileInfo(QDir::cleanPath(binding.path)).fileName();
}

QString toolCallActionText(const QJsonObject& input) {
  const QJsonValue action = input.value(QStringLiteral("action"));
  if (action.isUndefined()) return QStringLiteral("?");
  return action.toVariant().toString();
}

}  // namespace

void WebSocketChatService::handleToolInvoke(const QJsonObject& frame) {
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
    if (const std::optional<QString> refusal = sessions_->folderRefusal(binding.path)) {
      EngineTurnLog::warn(QStringLiteral("⚠️ tool_invoke 不使用会话的文件夹：") +
                          *refusal);
      binding = NativeFolderBinding::unresolved(
          NativeFolderBinding::ScopeError::sessionNoFolder,
          *refusal + QStringLiteral("，已拒绝执行本机文件/命令操作；请在这台电脑上打开这个会话，"
                                    "允许使用这个文件夹，或为它重新选择文件夹。"));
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

std::optional<QString> WebSocketChatService::taskLeaseFolder(const QString& sessionId) const {
  if (!env_.taskFolders || sessionId.isEmpty()) return std::nullopt;
  return env_.taskFolders->folder(sessionId);
}

bool WebSocketChatService::hasLiveRound(const QString& sessionId) const {
  if (sessionId.isEmpty()) return false;
  return rounds_.streams().contains(sessionId) || taskLeaseFolder(sessionId).has_value();
}

SessionFolderAnswer WebSocketChatService::resolveSessionFolder(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString id = ActionScope::trimBlanks(sessionId);
  if (id.isEmpty()) return SessionFolderAnswer::unrecognised();
  const std::optional<SessionFolderEntry> entry = sessions_->seededFolder(id);
  if (entry) {
    if (!entry->folder.isEmpty()) return SessionFolderAnswer::withFolder(entry->folder);
    if (entry->containerId.isEmpty()) return SessionFolderAnswer::withoutFolder();
    const QString projectFolder =
        ActionScope::trimBlanks(sessions_->projectFolder(entry->containerId).value_or(QString()));
    if (!projectFolder.isEmpty()) return SessionFolderAnswer::withFolder(projectFolder);
  }
  const qsizetype entries = sessions_->folderEntryCount();
  const qsizetype listed = sessions_->conversationCount();
  EngineTurnLog::warn(QStringLiteral("⚠️ 本机不认识会话 ") + EngineTurnLog::shortId(id) +
                      QStringLiteral(" —— 登记簿 ") + QString::number(entries) +
                      QStringLiteral(" 条、") + QStringLiteral("会话表 ") +
                      QString::number(listed) +
                      QStringLiteral(" 条，本轮本机文件/命令动作将被拒绝"));
  return SessionFolderAnswer::unrecognised();
}

void WebSocketChatService::setLocalActionDispatcher(
    std::shared_ptr<LocalActionDispatcher> dispatcher) {
  localActions_ = std::move(dispatcher);
}

void WebSocketChatService::runBrowserToolCall(const ToolInvokeFrame& call, const QJsonObject& input,
                                              const NativeFolderBinding& binding,
                                              const PushWork& work) {
  const ToolCallContent::BrowserCall browser = ToolCallContent::browserCall(input);
  if (browser.action.isEmpty()) {
    finishToolCall(call, binding,
                   ToolCallContent::browserErrorReply(QStringLiteral("bad_request"),
                                                      QStringLiteral("缺少 action")),
                   work);
    return;
  }
  browserBridge_->perform(
      browser.action, browser.params, call.sessionId,
      [self = QPointer(this), call, binding, work](const BrowserBridge::Result& result) {
        const QString reply = ToolCallContent::browserReply(result);
        // The bridge may answer on any thread; the engine may be gone by then.
        postToMain(self, [self, call, binding, work, reply] {
          self->finishToolCall(call, binding, reply, work);
        });
      });
}

void WebSocketChatService::runNativeToolCall(const ToolInvokeFrame& call, const QJsonObject& input,
                                             const NativeFolderBinding& binding,
                                             const PushWork& work) {
  const std::optional<QString> action = JsonRead::string(input, QStringLiteral("action"));
  if (!action) {
    finishToolCall(call, binding, ToolCallContent::missingActionReply(), work);
    return;
  }
  if (!localActions_) localActions_ = std::make_shared<LocalActionDispatcher>();
  // Actions block (files, commands, devices) for as long as they take.
  runInBackground(
      BackgroundPool::blocking, this,
      [dispatcher = localActions_, action = *action, input, binding] {
        return ToolCallContent::nativeReplyText(dispatcher->dispatchAction(action, input, binding));
      },
      [this, call, binding, work](const QString& reply) {
        finishToolCall(call, binding, reply, work);
      });
}

void WebSocketChatService::finishToolCall(const ToolInvokeFrame& call,
                                          const NativeFolderBinding& binding, const QString& reply,
                                          const PushWork& work) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString content = ActionScope::scopeErrorReply(reply, binding);
  showLocalToolOutcome(call, content);
  // A tool may have changed files that an open office editor shows.
  Q_EMIT filesMayHaveChanged(call.sessionId.isEmpty() ? std::nullopt
                                                      : std::optional(call.sessionId));
  postToolResult(call.requestId, content, work);
}

void WebSocketChatService::showLocalToolOutcome(const ToolInvokeFrame& call, const QString& reply) {
  const QString sessionId = ActionScope::trimBlanks(call.sessionId);
  // A scheduled task's call has no round on screen.
  const auto stream = rounds_.streams().constFind(sessionId);
  if (stream == rounds_.streams().cend()) return;
  const LocalToolOutcome outcome = LocalToolOutcome::fromReply(reply);
  const bool shown = currentSessionId() == sessionId;
  Messages list = shown ? messages() : caches_.messages().value(sessionId);
  Steps steps = shown ? currentThinkingSteps() : caches_.backgroundSteps().value(sessionId);
  StreamEventTarget target = streamTarget(stream->msgId, sessionId, shown, list, steps);
  publishBeforeEvent(target);
  applyLocalToolOutcome(target, call.toolInput, outcome);
  if (shown) {
    setMessages(list);
    setCurrentThinkingSteps(steps);
  } else {
    caches_.keepMessages(sessionId, list);
    caches_.keepBackgroundSteps(sessionId, steps);
  }
}

void WebSocketChatService::postToolResult(const QString& requestId, const QString& content,
                                          const PushWork& work, int attempt) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString shortRequest = EngineTurnLog::shortId(requestId);
  if (!isCurrentPushWork(work)) {
    EngineTurnLog::info(
        QStringLiteral("⚠️ postToolResult: 登录身份已变，结果丢弃 requestId=") +
        shortRequest);
    return;
  }
  const std::optional<QString> token = env_.deviceToken ? env_.deviceToken() : std::nullopt;
  const std::optional<QUrl> url = env_.endpoint.restURL(QStringLiteral("/api/native/tool_result"));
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
      sharedNetworkSession(), env_.endpoint.requestWithCommonHeaders(*url), body,
      ChatEngineTimings::toolResultTimeout,
      [self = QPointer(this), requestId, content, work, attempt,
       shortRequest](const ServiceResponse& response) {
        if (!self) return;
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
        self->after(delay, [self, requestId, content, work, attempt] {
          if (self) self->postToolResult(requestId, content, work, attempt + 1);
        });
      });
}
