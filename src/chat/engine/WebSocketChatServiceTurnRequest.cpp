#include "chat/engine/ChatServiceReply.h"
#include "chat/engine/WebSocketChatService.h"

#include "api/ServiceEndpoint.h"
#include "chat/engine/AttachmentUploadBatch.h"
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

// What a chat turn's request carries from the engine (its history, its folder's stable context),
// the service's addresses and headers as the parts read them, and the one way the engine's
// requests to the service are sent with a deadline (a turn's uploads too); the request itself is
// built by TurnPipeline::chatTurnRequest.

namespace {

const QString turnRequestTimedOut = QStringLiteral("The request timed out.");

}  // namespace

std::optional<QUrl> WebSocketChatService::State::chatEventsURL() const {
  return engine.env_.endpoint.restURL(QStringLiteral("/api/native/chat/events"));
}

QString WebSocketChatService::State::apiBaseURL() const {
  return engine.env_.endpoint.apiBaseURL();
}

std::optional<QUrl> WebSocketChatService::State::restURL(const QString& path,
                                                         const ServiceURLQuery& query) const {
  return engine.env_.endpoint.restURL(path, query);
}

QNetworkRequest WebSocketChatService::State::requestWithCommonHeaders(const QUrl& url) const {
  return engine.env_.endpoint.requestWithCommonHeaders(url);
}

void WebSocketChatService::State::applyCommonHeaders(QNetworkRequest& request) const {
  engine.env_.endpoint.applyCommonHeaders(request);
}

std::optional<QString> WebSocketChatService::State::chatGatewayURL() const {
  return engine.env_.config.chatGatewayURL();
}

std::optional<WebSocketChatService::Messages> WebSocketChatService::State::keptTurnHistory(
    const std::optional<QString>& sessionId) {
  // The session is still shown: its list is the history.
  if (!sessionId || engine.currentSessionId() == sessionId) return engine.messages();
  // The user left it while the turn was prepared: what the switch kept of it, else the list
  // as the turn started when it held any (the file may lag behind). Never the shown list,
  // which is another session's.
  if (const auto cached = caches.messages().constFind(*sessionId);
      cached != caches.messages().cend()) {
    return *cached;
  }
  if (const auto record = rounds.streams().constFind(*sessionId);
      record != rounds.streams().cend() && !record->shownAtStart.isEmpty()) {
    return record->shownAtStart;
  }
  return std::nullopt;
}

void WebSocketChatService::State::readTurnHistory(const QString& sessionId,
                                                  std::function<void(const Messages&)> done) {
  cacheDesk.files().readHistory(sessionId, &engine,
                                [done = std::move(done)](const std::optional<Messages>& history) {
                                  done(history.value_or(Messages{}));
                                });
}

std::optional<QString> WebSocketChatService::State::projectStableContext(
    const QString& sessionId) const {
  const std::optional<LocalSessionBinding> binding = engine.sessions_->localBinding(sessionId);
  if (!binding || !binding->folderPath || binding->folderPath->isEmpty()) return std::nullopt;
  return engine.snapshots_->stableContext(*binding->folderPath);
}

void WebSocketChatService::State::sendWithDeadline(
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

void WebSocketChatService::State::uploadAttachments(
    const QList<MessageAttachment>& candidates,
    std::function<void(const AttachmentUploadResult&)> completion) {
  AttachmentUploadBatch::run(
      candidates, engine.env_.endpoint,
      // Each step of the upload (the file's transfer, its commit) goes out only while the
      // turn's owner is signed in: a commit after a sign-out would carry the next user's token.
      [self = QPointer(&engine), owner = workOwner()](
          const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body,
          std::chrono::milliseconds timeout,
          std::function<void(const ChatServiceReply&)> completion) {
        // Answers its caller when the engine is gone.
        if (self && State::of(*self).ownsWork(owner)) {
          State::of(*self).sendWithDeadline(request, verb, body, timeout, std::move(completion));
          return;
        }
        completion(ChatServiceReply{.transportError = QStringLiteral("owner changed")});
      },
      std::move(completion));
}
