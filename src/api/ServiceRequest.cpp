#include "api/ServiceRequest.h"

#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "platform/FinishedReplyBody.h"
#include "platform/ReplySizeCap.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// Qt reports HTTP error statuses as errors too; only failures of the transfer itself count
// as transport failures: no HTTP reply at all, or a connection or proxy error after one.
bool isTransportFailure(QNetworkReply::NetworkError error, int status) {
  if (error == QNetworkReply::NoError) return false;
  return status == 0 || error < QNetworkReply::ContentAccessDenied;
}

void completeWhenFinished(QNetworkReply* reply, qint64 maxReplyBytes,
                          ServiceRequest::Completion completion) {
  ReplySizeCap::apply(reply, maxReplyBytes);
  QObject::connect(
      reply, &QNetworkReply::finished, reply, [reply, completion = std::move(completion)] {
        ServiceResponse response;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        response.status = status.isValid() ? status.toInt() : 0;
        response.body = finishedReplyBody(reply);
        if (isTransportFailure(reply->error(), response.status))
          response.transportError = ReplySizeCap::failure(reply).value_or(reply->errorString());
        reply->deleteLater();
        completion(response);
      });
}

void sendRequest(QNetworkAccessManager& session, QNetworkRequest request, const QByteArray& method,
                 const QByteArray& body, std::chrono::milliseconds timeout,
                 ServiceRequest::Completion completion,
                 qint64 maxReplyBytes = ReplySizeCap::defaultMaxBytes) {
  VELTO_EXPECT_MAIN_THREAD();
  request.setTransferTimeout(static_cast<int>(timeout.count()));
  QNetworkReply* reply = method == "GET" ? session.get(request) : session.post(request, body);
  completeWhenFinished(reply, maxReplyBytes, std::move(completion));
  // Qt starts a GET at once but a request with a body only on the event loop's next turn, behind
  // whatever the caller does next on this thread (a sign-in builds its working layout right after
  // asking for the team list). Started now, its connection opens meanwhile and the hand-over of
  // its body waits ahead of that work's own events; the reply still comes on a later turn. Only
  // for HTTP: a reply of another scheme queues its end at once, which would then come now.
  if (method != "GET" && request.url().scheme().startsWith(QLatin1String("http")))
    QCoreApplication::sendPostedEvents(reply, QEvent::MetaCall);
}

}  // namespace

void ServiceRequest::postJSON(QNetworkAccessManager& session, QNetworkRequest request,
                              const QJsonObject& body, std::chrono::milliseconds timeout,
                              Completion completion) {
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  sendRequest(session, std::move(request), "POST",
              QJsonDocument(body).toJson(QJsonDocument::Compact), timeout, std::move(completion));
}

void ServiceRequest::get(QNetworkAccessManager& session, QNetworkRequest request,
                         std::chrono::milliseconds timeout, Completion completion) {
  sendRequest(session, std::move(request), "GET", {}, timeout, std::move(completion));
}

void ServiceRequest::get(QNetworkAccessManager& session, QNetworkRequest request,
                         std::chrono::milliseconds timeout, qint64 maxReplyBytes,
                         Completion completion) {
  sendRequest(session, std::move(request), "GET", {}, timeout, std::move(completion),
              maxReplyBytes);
}

void ServiceRequest::whenFinished(QNetworkReply* reply, Completion completion) {
  completeWhenFinished(reply, ReplySizeCap::defaultMaxBytes, std::move(completion));
}

bool ServiceRequest::isSuccessEnvelope(const QJsonObject& reply) {
  return JsonRead::integer(reply, QStringLiteral("code")) == 0;
}

std::optional<QJsonObject> ServiceRequest::successEnvelope(const QByteArray& body) {
  std::optional<QJsonObject> reply = JsonRead::parseObject(body);
  if (!reply || !isSuccessEnvelope(*reply)) return std::nullopt;
  return reply;
}

std::optional<QJsonObject> ServiceRequest::successData(const ServiceResponse& response) {
  if (response.transportError) return std::nullopt;
  const std::optional<QJsonObject> reply = successEnvelope(response.body);
  if (!reply) return std::nullopt;
  return JsonRead::object(*reply, QStringLiteral("data"));
}

std::optional<QList<QJsonObject>> ServiceRequest::successDataList(const QByteArray& body) {
  const std::optional<QJsonObject> reply = successEnvelope(body);
  if (!reply) return std::nullopt;
  return JsonRead::objectList(reply->value(QStringLiteral("data")));
}
