#pragma once

#include "api/ServiceRequest.h"

#include <QByteArray>
#include <QJsonObject>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;
class ServiceEndpoint;

// A request to the conversation layer's endpoints, which answer plain JSON without the
// service's envelope: the common headers, the layer's time-out, never a cached reply, and a
// JSON body when there is one. No queue and replay after a 401.
namespace NativeRequest {

// Sends `verb` to `url` on `session` (main thread); the completion runs there once the reply
// finished, also after an abort. The reply is the caller's to abort, never to delete.
QNetworkReply* send(QNetworkAccessManager& session, const ServiceEndpoint& endpoint,
                    const QByteArray& verb, const QUrl& url, const std::optional<QJsonObject>& body,
                    ServiceRequest::Completion completion);

}  // namespace NativeRequest
