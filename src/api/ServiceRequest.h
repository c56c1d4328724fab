#pragma once

#include "api/ServiceResponse.h"

#include <QJsonObject>
#include <QList>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <optional>

class QByteArray;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Sending a request to the service and reading its reply, for every feature that builds its
// own requests (with ServiceEndpoint) and for the service client itself. Requests go out on
// the main thread through a session living there; completions run there.
namespace ServiceRequest {

using Completion = std::function<void(const ServiceResponse&)>;

// Sends the body compactly with "Content-Type" "application/json". `timeout` aborts the
// transfer after that long without progress.
void postJSON(QNetworkAccessManager& session, QNetworkRequest request, const QJsonObject& body,
              std::chrono::milliseconds timeout, Completion completion);
void get(QNetworkAccessManager& session, QNetworkRequest request, std::chrono::milliseconds timeout,
         Completion completion);
// The same for a reply that may be larger than the usual cap (ReplySizeCap::defaultMaxBytes):
// a transfer past `maxReplyBytes` is aborted and completes as a transport failure.
void get(QNetworkAccessManager& session, QNetworkRequest request, std::chrono::milliseconds timeout,
         qint64 maxReplyBytes, Completion completion);
// Completes with the outcome of `reply` when it finishes, on the reply's thread, then deletes
// it; for requests sent another way (multipart, custom methods).
void whenFinished(QNetworkReply* reply, Completion completion);

// The reply envelope: a success is a JSON object whose "code" is the integer 0; a missing
// code, any other number and a number sent as text ("0") are failures.
bool isSuccessEnvelope(const QJsonObject& reply);
// The reply object when `body` holds a successful envelope.
std::optional<QJsonObject> successEnvelope(const QByteArray& body);
// The "data" object of a successful envelope; none after a transport failure, or when "data"
// is missing or not an object.
std::optional<QJsonObject> successData(const ServiceResponse& response);
// Every entry of the "data" list of a successful envelope; none when "data" is no list or any
// entry is not an object.
std::optional<QList<QJsonObject>> successDataList(const QByteArray& body);

}  // namespace ServiceRequest
