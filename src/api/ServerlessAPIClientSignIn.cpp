#include "api/APIError.h"
#include "api/DomainError.h"
#include "api/FeishuAuthStatus.h"
#include "api/LarkQRPollResponse.h"
#include "api/LarkQRStartResponse.h"
#include "api/QRStartResponse.h"
#include "api/ServerlessAPIClient.h"
#include "api/Tenant.h"
#include "api/UserProfile.h"

#include "core/ConfigManager.h"
#include "core/JsonRead.h"
#include "core/OAuthData.h"
#include "core/TrimSpacesAndTabs.h"
#include "platform/MachineIdentity.h"
#include "platform/SettingsStore.h"
#include "platform/SharedNetworkSession.h"

#include <QNetworkRequest>
#include <QUuid>

namespace {

constexpr std::chrono::seconds kLoginTimeout{15};
constexpr std::chrono::seconds kSignInTimeout{10};

using Response = ServerlessAPIClient::Response;
template <typename T>
using APIResult = ServerlessAPIClient::APIResult<T>;

QByteArray newRequestId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8();
}

// The sign-in requests run before anyone is signed in, or name the tenant themselves: they
// carry a request id of their own and none of the common headers.
QNetworkRequest ownHeadersRequest(const QUrl& url) {
  QNetworkRequest request(url);
  request.setRawHeader("X-Request-Id", newRequestId());
  return request;
}

// The envelope's "msg" when it is a string (the empty one too), else the step's own text.
APIError serverError(const std::optional<QJsonObject>& reply, const QString& fallback) {
  return APIError::serverError(reply ? JsonRead::stringOr(*reply, QStringLiteral("msg"), fallback)
                                     : fallback);
}

// The record in a successful reply's "data"; `failure()` for any other reply that arrived.
template <typename Record, typename Failure>
APIResult<Record> dataRecord(const Response& response, Failure failure) {
  if (response.transportError) return DomainError::transport(*response.transportError);
  if (const std::optional<QJsonObject> data = ServiceRequest::successData(response)) {
    if (auto record = Record::fromJson(*data)) return *record;
  }
  return failure();
}

}  // namespace

void ServerlessAPIClient::sendPhoneCode(const QString& phone, SendCodeCompletion completion) {
  const std::optional<QUrl> url = actionURL(QStringLiteral("phone_send_code"));
  if (!url) {
    completion(APIError::notConfigured());
    return;
  }
  ServiceRequest::postJSON(
      *postSession_, ownHeadersRequest(*url), {{QStringLiteral("phone"), phone}}, kLoginTimeout,
      [completion](const Response& response) { completion(decodeSendCodeReply(response)); });
}

void ServerlessAPIClient::phoneVerifyLogin(const QString& phone, const QString& code,
                                           const std::optional<QString>& tenantCode,
                                           LoginCompletion completion) {
  const std::optional<QUrl> url = actionURL(QStringLiteral("phone_verify_login"));
  if (!url) {
    completion(APIError::notConfigured());
    return;
  }
  const DeviceDescription device = MachineIdentity::deviceDisplayName();
  QJsonObject body{
      {QStringLiteral("phone"), phone},
      {QStringLiteral("code"), code},
      {QStringLiteral("hardware_fingerprint"),
       MachineIdentity::hardwareFingerprint(QStringLiteral("/etc/machine-id"), settings_)},
      {QStringLiteral("os_type"), device.osType},
      {QStringLiteral("os_version"), device.osVersion},
      {QStringLiteral("machine_name"), device.machineName}};
  if (tenantCode) {
    const QString trimmed = trimmedSpacesAndTabs(*tenantCode);
    if (!trimmed.isEmpty()) body.insert(QStringLiteral("tenant_code"), trimmed);
  }
  ServiceRequest::postJSON(
      *postSession_, ownHeadersRequest(*url), body, kLoginTimeout,
      [completion](const Response& response) { completion(decodeDeviceLogin(response)); });
}

void ServerlessAPIClient::pollLarkQRLogin(const QString& sessionId,
                                          LarkQRPollCompletion completion) {
  const std::optional<QUrl> url = restURL(QStringLiteral("/api/native/lark_qr/poll"),
                                          {{QStringLiteral("session_id"), sessionId}});
  if (!url) {
    completion(APIError::notConfigured());
    return;
  }
  ServiceRequest::get(
      *session_, ownHeadersRequest(*url), kSignInTimeout,
      [completion](const Response& response) { completion(decodeLarkQRPoll(response)); });
}

void ServerlessAPIClient::fetchFeishuAppConfig(const QString& tenantCode,
                                               FeishuAppConfigCompletion completion) {
  const std::optional<QUrl> url = actionURL(QStringLiteral("feishu_qrcode_start"));
  if (!url) {
    completion(APIError::notConfigured());
    return;
  }
  ServiceRequest::postJSON(
      *postSession_, ownHeadersRequest(*url), {{QStringLiteral("tenant_code"), tenantCode}},
      kSignInTimeout,
      [completion](const Response& response) { completion(decodeFeishuAppConfig(response)); });
}

void ServerlessAPIClient::fetchTenantList(TenantListCompletion completion) {
  const std::optional<QUrl> url = actionURL(QStringLiteral("tenant_list"));
  if (!url) {
    completion({});
    return;
  }
  QNetworkRequest request = ownHeadersRequest(*url);
  if (const std::optional<QString> token = cachedToken()) {
    request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    // As with the common headers: the token follows no redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
  }
  ServiceRequest::postJSON(
      sharedNetworkSession(), request, {}, kSignInTimeout,
      [completion](const Response& response) { completion(decodeTenantList(response)); });
}

void ServerlessAPIClient::fetchTenantInfo(const QString& tenantCode,
                                          OptionalTextCompletion completion) {
  const std::optional<QUrl> url = actionURL(QStringLiteral("tenant_info"));
  if (tenantCode.isEmpty() || !url) {
    completion(std::nullopt);
    return;
  }
  ServiceRequest::postJSON(sharedNetworkSession(), ownHeadersRequest(*url),
                           {{QStringLiteral("tenant_code"), tenantCode}}, kSignInTimeout,
                           [completion](const Response& response) {
                             completion(decodeDataString(response, QStringLiteral("tenant_name")));
                           });
}

void ServerlessAPIClient::fetchFeishuAuthStatus(FeishuAuthStatusCompletion completion) {
  const std::optional<QUrl> url = actionURL(QStringLiteral("feishu_auth_status"));
  if (!url) {
    completion(FeishuAuthStatus());
    return;
  }
  ServiceRequest::postJSON(
      *postSession_, requestWithCommonHeaders(*url),
      {{QStringLiteral("tenant_code"), config_.tenantCode().value_or(QString())}}, kSignInTimeout,
      [completion](const Response& response) { completion(decodeFeishuAuthStatus(response)); });
}

void ServerlessAPIClient::fetchUserProfile(const QString& tenantCode, bool forceRefresh,
                                           UserProfileCompletion completion) {
  const std::optional<QUrl> url = actionURL(QStringLiteral("user_profile"));
  if (!url) {
    QMetaObject::invokeMethod(
        this, [completion] { completion(UserProfile()); }, Qt::QueuedConnection);
    return;
  }
  ServiceRequest::postJSON(*postSession_, requestWithCommonHeaders(*url),
                           {{QStringLiteral("tenant_code"), tenantCode},
                            {QStringLiteral("force_refresh"), forceRefresh}},
                           kSignInTimeout, [completion](const Response& response) {
                             completion(decodeUserProfile(response));
                           });
}

void ServerlessAPIClient::fetchKZQToken(OptionalTextCompletion completion) {
  const std::optional<QUrl> url = actionURL(QStringLiteral("kzq_token"));
  if (!url) {
    completion(std::nullopt);
    return;
  }
  ServiceRequest::get(
      *session_, requestWithCommonHeaders(*url), kSignInTimeout,
      [completion](const Response& response) { completion(decodeKZQToken(response)); });
}

APIResult<std::monostate> ServerlessAPIClient::decodeSendCodeReply(const Response& response) {
  if (response.transportError) return DomainError::transport(*response.transportError);
  const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
  if (!reply) return APIError::invalidResponse();
  if (ServiceRequest::isSuccessEnvelope(*reply)) return std::monostate();
  return serverError(reply, QStringLiteral("验证码发送失败"));
}

APIResult<OAuthData> ServerlessAPIClient::decodeDeviceLogin(const Response& response) {
  if (response.transportError) return DomainError::transport(*response.transportError);
  const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
  if (!reply) return APIError::invalidResponse();
  if (ServiceRequest::isSuccessEnvelope(*reply)) {
    if (const auto data = JsonRead::object(*reply, QStringLiteral("data"))) {
      const auto deviceId = JsonRead::string(*data, QStringLiteral("device_id"));
      const auto deviceToken = JsonRead::string(*data, QStringLiteral("device_token"));
      if (deviceId && deviceToken) {
        return OAuthData{*deviceId,
                         *deviceToken,
                         JsonRead::stringOr(*data, QStringLiteral("user_union_id")),
                         JsonRead::stringOr(*data, QStringLiteral("user_name")),
                         JsonRead::string(*data, QStringLiteral("avatar_url")),
                         JsonRead::string(*data, QStringLiteral("tenant_name"))};
      }
    }
  }
  return serverError(reply, QStringLiteral("登录失败"));
}

APIResult<LarkQRStartResponse> ServerlessAPIClient::decodeLarkQRStart(const Response& response) {
  return dataRecord<LarkQRStartResponse>(response, [&response] {
    return serverError(JsonRead::parseObject(response.body), QStringLiteral("启动扫码登录失败"));
  });
}

APIResult<LarkQRPollResponse> ServerlessAPIClient::decodeLarkQRPoll(const Response& response) {
  return dataRecord<LarkQRPollResponse>(response, [] { return APIError::invalidResponse(); });
}

APIResult<QRStartResponse> ServerlessAPIClient::decodeFeishuAppConfig(const Response& response) {
  return dataRecord<QRStartResponse>(response, [&response] {
    return serverError(JsonRead::parseObject(response.body), QStringLiteral("获取应用配置失败"));
  });
}

QList<Tenant> ServerlessAPIClient::decodeTenantList(const Response& response) {
  const std::optional<QJsonObject> data = ServiceRequest::successData(response);
  if (!data) return {};
  const std::optional<QJsonArray> entries = JsonRead::array(*data, QStringLiteral("tenants"));
  if (!entries) return {};
  QList<Tenant> tenants;
  for (const QJsonValue& entry : *entries) {
    if (!entry.isObject()) return {};
    if (std::optional<Tenant> tenant = Tenant::fromJson(entry.toObject())) tenants.append(*tenant);
  }
  return tenants;
}

std::optional<QString> ServerlessAPIClient::decodeDataString(const Response& response,
                                                             const QString& key) {
  const std::optional<QJsonObject> data = ServiceRequest::successData(response);
  if (!data) return std::nullopt;
  std::optional<QString> value = JsonRead::string(*data, key);
  if (value && value->isEmpty()) return std::nullopt;
  return value;
}

FeishuAuthStatus ServerlessAPIClient::decodeFeishuAuthStatus(const Response& response) {
  const std::optional<QJsonObject> data = ServiceRequest::successData(response);
  if (!data) return {};
  return FeishuAuthStatus::fromJson(*data).value_or(FeishuAuthStatus());
}

UserProfile ServerlessAPIClient::decodeUserProfile(const Response& response) {
  const std::optional<QJsonObject> data = ServiceRequest::successData(response);
  if (!data) return {};
  return UserProfile::fromJson(*data);
}

std::optional<QString> ServerlessAPIClient::decodeKZQToken(const Response& response) {
  if (response.transportError) return std::nullopt;
  const std::optional<QJsonObject> reply = ServiceRequest::successEnvelope(response.body);
  if (!reply) return std::nullopt;
  return JsonRead::string(*reply, QStringLiteral("kzq_token"));
}
