#include "chat/sessions/NativeRequest.h"

#include "api/ServiceEndpoint.h"
#include "chat/sessions/ConversationTimings.h"
#include "core/MainThreadCheck.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

QNetworkReply* NativeRequest::send(QNetworkAccessManager& session, const ServiceEndpoint& endpoint,
                                   const QByteArray& verb, const QUrl& url,
                                   const std::optional<QJsonObject>& body,
                                   ServiceRequest::Completion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  QNetworkRequest request = endpoint.requestWithCommonHeaders(url);
  request.setTransferTimeout(
      static_cast<int>(std::chrono::milliseconds(ConversationTimings::requestTimeout).count()));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  QNetworkReply* reply = nullptr;
  if (body) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    reply = session.sendCustomRequest(request, verb,
                                      QJsonDocument(*body).toJson(QJsonDocument::Compact));
  } else {
    reply = session.sendCustomRequest(request, verb);
  }
  ServiceRequest::whenFinished(reply, std::move(completion));
  return reply;
}
