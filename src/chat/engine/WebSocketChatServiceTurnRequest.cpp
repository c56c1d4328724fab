#include "chat/engine/ChatServiceReply.h"
#include "chat/engine/WebSocketChatService.h"

#include "api/ServiceEndpoint.h"
#include "chat/engine/ChatTurnBody.h"
#include "chat/engine/EngineTurnLog.h"
#include "chat/engine/SessionCacheStore.h"
#include "core/ConfigManager.h"
#include "core/MainThreadCheck.h"
#include "platform/FinishedReplyBody.h"
#include "platform/ReplySizeCap.h"
#include "platform/SharedNetworkSession.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>
#include <utility>

// The request of a chat turn: what the engine and its neighbours add to the turn's own input,
// the headers, and the one way the engine's requests to the service are sent with a deadline.

namespace {

const QString turnRequestTimedOut = QStringLiteral("The request timed out.");

QJsonArray turnRequestCapabilityNames() {
  return QJsonArray{"action_card", "param_panel", "cloud_pc_consent", "expert_model_picker"};
}

QString turnRequestPrintedRefs(const QList<qint64>& refs) {
  QStringList numbers;
  for (qint64 ref : refs) numbers.append(QString::number(ref));
  return u'[' + numbers.join(QStringLiteral(", ")) + u']';
}

}  // namespace

std::optional<QUrl> WebSocketChatService::chatEventsURL() const {
  return env_.endpoint.restURL(QStringLiteral("/api/native/chat/events"));
}

WebSocketChatService::Messages WebSocketChatService::turnHistory(
    const std::optional<QString>& sessionId) {
  // The session is still shown: its list is the history.
  if (!sessionId || currentSessionId() == sessionId) return messages();
  // The user left it while the turn was prepared: what the switch kept of it, else the list
  // as the turn started (the file would be read on this thread, and may lag behind), else its
  // file. Never the shown list, which is another session's.
  if (const auto cached = state_->caches.messages().constFind(*sessionId);
      cached != state_->caches.messages().cend()) {
    return *cached;
  }
  if (const auto record = state_->rounds.streams().constFind(*sessionId);
      record != state_->rounds.streams().cend() && !record->shownAtStart.isEmpty()) {
    return record->shownAtStart;
  }
  return cacheFiles().readHistory(*sessionId).value_or(Messages{});
}

std::optional<QString> WebSocketChatService::projectStableContext(const QString& sessionId) const {
  const std::optional<LocalSessionBinding> binding = sessions_->localBinding(sessionId);
  if (!binding || !binding->folderPath || binding->folderPath->isEmpty()) return std::nullopt;
  return snapshots_->stableContext(*binding->folderPath);
}

WebSocketChatService::ChatTurnRequest WebSocketChatService::chatTurnRequest(ChatTurnInput input,
                                                                            const QUrl& url) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString>& sessionId = input.sessionId;
  const QString sid = sessionId.value_or(QString());
  input.history = turnHistory(sessionId);
  input.officeContext = sessionId ? state_->officeGate.takeContext(*sessionId) : std::nullopt;
  input.userName = env_.config.userName();
  input.userUnionId = env_.config.userUnionId();
  input.page = pageInView_->currentPage();
  if (sessionId) input.stableContext = projectStableContext(*sessionId);
  if (input.agent == ChatTurnInput::Agent::local && input.stableContext &&
      !input.stableContext->isEmpty()) {
    EngineTurnLog::info(QStringLiteral("📌 稳定上下文注入 chars=") +
                        QString::number(input.stableContext->size()) + QStringLiteral(" folder=") +
                        QFileInfo(input.folderPath.value_or(QString())).fileName() + u' ');
  }

  // The options the turn took when it started, never what another send set meanwhile.
  TurnSendOptions bindings;
  if (sessionId) {
    SessionStream* const record = state_->rounds.record(*sessionId);
    if (record && record->msgId == input.msgId)
      bindings = std::exchange(record->sendOptions, TurnSendOptions{});
  }
  input.forcedSkillId = bindings.skillId;
  input.forcedSkillArgs = bindings.skillArgs;
  input.personaDocRefs = bindings.personaDocRefs;
  if (bindings.personaDocRefs && !bindings.personaDocRefs->isEmpty()) {
    EngineTurnLog::info(QStringLiteral("📎 指定分身资料 persona_doc_refs=") +
                        turnRequestPrintedRefs(*bindings.personaDocRefs));
  }

  const QJsonArray names = turnRequestCapabilityNames();
  QStringList plain;
  for (const QJsonValue& name : names) plain.append(name.toString());
  input.clientCaps = panelHost_->capabilityReport(plain, sid);
  input.voiceMode = voiceMode_->isVoiceMode();
  if (sessionId) input.cloudPCAllowed = cloudPCConsent_->consent(sid);
  input.confirmContinuation =
      sessionId ? state_->confirmCards.takeContinuation(*sessionId) : std::nullopt;

  const QJsonObject body = ChatTurnBody::build(input);
  QNetworkRequest request(url);
  request.setRawHeader("Content-Type", "application/json");
  env_.endpoint.applyCommonHeaders(request);
  request.setRawHeader("X-Client-OS", "macos");
  if (sessionId && panelHost_->hasDrivableWebPage(sid)) {
    request.setRawHeader("X-Session-Webview", "1");
  }
  for (const auto& [name, value] : browserBridge_->sessionBrowserHeaders(sessionId))
    request.setRawHeader(name, value);
  return {{request, QJsonDocument(body).toJson(QJsonDocument::Compact)},
          body.value(QStringLiteral("messages")).toArray().size()};
}

void WebSocketChatService::sendWithDeadline(
    const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body,
    std::chrono::milliseconds timeout, std::function<void(const ChatServiceReply&)> completion) {
  VELTO_EXPECT_MAIN_THREAD();
  QNetworkRequest timed = request;
  timed.setTransferTimeout(int(timeout.count()));
  QNetworkAccessManager& session = sharedNetworkSession();
  QNetworkReply* reply = verb == "GET"    ? session.get(timed)
                         : verb == "POST" ? session.post(timed, body)
                         : verb == "PUT"  ? session.put(timed, body)
                                          : session.sendCustomRequest(timed, verb, body);
  ReplySizeCap::apply(reply);
  // The reply and the deadline race; whichever comes first completes the request.
  const auto settled = std::make_shared<bool>(false);
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, settled, completion] {
    reply->deleteLater();
    if (std::exchange(*settled, true)) return;
    ChatServiceReply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.status = status.isValid() ? status.toInt() : 0;
    result.body = finishedReplyBody(reply);
    for (const auto& pair : reply->rawHeaderPairs()) result.headers.append(pair);
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError &&
        (result.status == 0 || error < QNetworkReply::ContentAccessDenied)) {
      result.transportError = reply->errorString();
    }
    completion(result);
  });
  after(timeout, [reply = QPointer(reply), settled, completion] {
    if (std::exchange(*settled, true)) return;
    // Deleted, not aborted: the reply's own failure may already be queued for it, and Qt
    // warns when an abort and that failure both report an error. Deleting drops the queue.
    delete reply.data();
    ChatServiceReply result;
    result.transportError = turnRequestTimedOut;
    completion(result);
  });
}
