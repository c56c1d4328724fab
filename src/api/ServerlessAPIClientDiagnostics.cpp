#include "api/DiagnosticUploadToken.h"
#include "api/ServerlessAPIClient.h"

#include "core/DiagnosticContextService.h"
#include "core/JsonRead.h"
#include "platform/BuildInfo.h"

#include <QNetworkRequest>

namespace {

constexpr std::chrono::seconds kDiagnosticTimeout{15};

using Response = ServerlessAPIClient::Response;

// The installation and the running system as both requests describe them. "os_arch" carries
// the platform's name, not the processor: the service files uploads by it.
QJsonObject describedBody(QJsonObject body, const DiagnosticContextService& context) {
  body.insert(QStringLiteral("install_id"), context.installId());
  body.insert(QStringLiteral("version"), BuildInfo::shortVersion());
  body.insert(QStringLiteral("os_version"), context.macosVersion());
  body.insert(QStringLiteral("os_arch"), QStringLiteral("macOS"));
  return body;
}

}  // namespace

void ServerlessAPIClient::requestDiagnosticUploadToken(const QString& fileName, qint64 fileSize,
                                                       DiagnosticUploadTokenCompletion completion) {
  const std::optional<QUrl> url = actionURL(QStringLiteral("diagnostic_upload_token"));
  if (!url) {
    completion(std::nullopt);
    return;
  }
  const QJsonObject body = describedBody(
      {{QStringLiteral("file_name"), fileName}, {QStringLiteral("file_size"), fileSize}},
      diagnostics_);
  ServiceRequest::postJSON(*postSession_, requestWithCommonHeaders(*url), body, kDiagnosticTimeout,
                           [completion](const Response& response) {
                             completion(decodeDiagnosticUploadToken(response));
                           });
}

void ServerlessAPIClient::reportDiagnosticUpload(const QString& objectKey, qint64 fileSize,
                                                 OptionalTextCompletion completion) {
  const std::optional<QUrl> url = actionURL(QStringLiteral("report_diagnostic_upload"));
  if (!url) {
    completion(std::nullopt);
    return;
  }
  const QJsonObject body =
      describedBody({{QStringLiteral("object_key"), objectKey},
                     {QStringLiteral("file_size"), fileSize},
                     {QStringLiteral("session_id"), diagnostics_.appSessionId()}},
                    diagnostics_);
  ServiceRequest::postJSON(
      *postSession_, requestWithCommonHeaders(*url), body, kDiagnosticTimeout,
      [completion](const Response& response) { completion(decodeDiagnosticReport(response)); });
}

std::optional<DiagnosticUploadToken> ServerlessAPIClient::decodeDiagnosticUploadToken(
    const Response& response) {
  const std::optional<QJsonObject> data = ServiceRequest::successData(response);
  if (!data) return std::nullopt;
  return DiagnosticUploadToken::fromJson(*data);
}

std::optional<QString> ServerlessAPIClient::decodeDiagnosticReport(const Response& response) {
  const std::optional<QJsonObject> data = ServiceRequest::successData(response);
  if (!data) return std::nullopt;
  return JsonRead::string(*data, QStringLiteral("log_id"));
}
