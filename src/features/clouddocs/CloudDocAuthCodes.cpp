#include "features/clouddocs/CloudDocAuthCodes.h"

#include "api/ServerlessAPIClient.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/JsonRead.h"
#include "features/clouddocs/CloudDocLinks.h"
#include "platform/FinishedReplyBody.h"
#include "platform/ReplySizeCap.h"

#include <QCoreApplication>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {

void authLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("CloudDoc"), message, AppLogger::Level::info);
}

void completeLater(const CloudDocAuthCodes::Completion& completion,
                   const CloudDocAuthResult& result) {
  QTimer::singleShot(0, QCoreApplication::instance(), [completion, result] { completion(result); });
}

}  // namespace

QString CloudDocAuthError::bridgeCode() const {
  switch (kind) {
    case Kind::http:
      return QStringLiteral("http_") + QString::number(status);
    case Kind::network:
      return QStringLiteral("network");
    case Kind::notLoggedIn:
      return QStringLiteral("not_logged_in");
    case Kind::noTenant:
      return QStringLiteral("no_tenant");
    case Kind::badPayload:
      return QStringLiteral("bad_payload");
  }
  return QStringLiteral("network");
}

QString CloudDocAuthError::bridgeMessage() const {
  switch (kind) {
    case Kind::http:
      return message.isEmpty() ? QStringLiteral("服务端拒绝了这次请求") : message;
    case Kind::network:
      return QStringLiteral("网络异常：") + message;
    case Kind::notLoggedIn:
      return QStringLiteral("客户端未登录");
    case Kind::noTenant:
      return QStringLiteral("缺少租户上下文，请重新登录或切换一次租户");
    case Kind::badPayload:
      return QStringLiteral("服务端返回的凭证格式不对");
  }
  return {};
}

CloudDocAuthCodes::CloudDocAuthCodes(const ServerlessAPIClient& client, const ConfigManager& config,
                                     QNetworkAccessManager& network)
    : client_(client), config_(config), network_(network) {}

bool CloudDocAuthCodes::isWellFormedCode(const QString& code) {
  return CloudDocLinks::isAddressSafeToken(code, 16, 128);
}

CloudDocAuthResult CloudDocAuthCodes::interpretReply(int status, const QByteArray& body,
                                                     const std::optional<QString>& transportError) {
  using Kind = CloudDocAuthError::Kind;
  if (transportError) {
    authLog(QStringLiteral("换 code 失败 err=") + *transportError);
    return CloudDocAuthError{Kind::network, 0, *transportError};
  }
  const QJsonObject root = JsonRead::parseObject(body).value_or(QJsonObject());
  const QString msg = JsonRead::stringOr(root, QStringLiteral("msg"));
  const QJsonValue code = root.value(QStringLiteral("code"));
  const bool codeIsZero = code.isDouble() && JsonRead::integer(code) == 0;
  const std::optional<QJsonObject> data = JsonRead::object(root, QStringLiteral("data"));
  const std::optional<QString> authCode =
      data ? JsonRead::string(*data, QStringLiteral("code")) : std::nullopt;
  if (status != 200 || !codeIsZero || !authCode) {
    authLog(QStringLiteral("换 code 被拒 status=%1 msg=%2").arg(status).arg(msg));
    return CloudDocAuthError{Kind::http, status, msg};
  }
  if (!isWellFormedCode(*authCode)) {
    authLog(QStringLiteral("换 code 形状异常 len=%1").arg(authCode->toUcs4().size()));
    return CloudDocAuthError{Kind::badPayload, 0, {}};
  }
  authLog(QStringLiteral("换到一次性 code len=%1").arg(authCode->size()));
  return *authCode;
}

void CloudDocAuthCodes::fetch(Completion completion) const {
  using Kind = CloudDocAuthError::Kind;
  const std::optional<QString> token = client_.cachedToken();
  if (!token || token->isEmpty())
    return completeLater(completion, CloudDocAuthError{Kind::notLoggedIn, 0, {}});
  const std::optional<QString> tenant = config_.tenantCode();
  if (!tenant || tenant->isEmpty())
    return completeLater(completion, CloudDocAuthError{Kind::noTenant, 0, {}});
  const QUrl url(config_.apiBaseURL() + QStringLiteral("/api/docs/auth/code"), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
    return completeLater(completion,
                         CloudDocAuthError{Kind::network, 0, QStringLiteral("接口地址非法")});

  QNetworkRequest request(url);
  request.setTransferTimeout(requestTimeoutMs);
  client_.applyCommonHeaders(request);
  QNetworkReply* reply = network_.post(request, QByteArray());
  ReplySizeCap::apply(reply);
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, completion] {
    reply->deleteLater();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An error status is still the service's answer; only a reply without one, or one cut off at
    // the size cap, failed in transport.
    std::optional<QString> transportError = ReplySizeCap::failure(reply);
    if (!transportError && !statusAttribute.isValid()) transportError = reply->errorString();
    completion(interpretReply(statusAttribute.isValid() ? statusAttribute.toInt() : -1,
                              finishedReplyBody(reply), transportError));
  });
}
