#include "account/OAuthManager.h"

#include "account/OAuthCallbackServer.h"
#include "account/OAuthError.h"
#include "api/APIError.h"
#include "api/QRStartResponse.h"
#include "api/ServerlessAPIClient.h"
#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/LoggedText.h"
#include "core/MainThreadCheck.h"
#include "core/ServiceURL.h"
#include "platform/MachineIdentity.h"
#include "platform/SharedInstance.h"

#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUuid>

#include <array>

namespace {

const QString kOAuthTag = QStringLiteral("OAuth");

void logOAuth(const QString& message) {
  AppLogger::shared().log(kOAuthTag, message);
}

// Blanks, tabs and the other Unicode space separators (the full-width space among them);
// line breaks stay.
QString trimSpaceSeparators(const QString& text) {
  const auto isSpace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isSpace(text.at(start))) ++start;
  while (end > start && isSpace(text.at(end - 1))) --end;
  return text.mid(start, end - start);
}

// A random (version 4) UUID from the system's secure source, as 32 upper-case hex digits.
QString newState() {
  std::array<quint32, 4> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
  bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
  return QUuid::fromRfc4122(bytes).toString(QUuid::Id128).toUpper();
}

DomainError lookupError(const ServerlessAPIClient::APIResult<QRStartResponse>& result) {
  if (const auto* error = std::get_if<APIError>(&result))
    return DomainError::client(0, error->description());
  return std::get<DomainError>(result);
}

}  // namespace

OAuthManager::OAuthManager(ServerlessAPIClient& client, ServiceEndpoint& endpoint,
                           QNetworkAccessManager& exchangeSession, SettingsStore& settings,
                           QString openPlatformBaseURL, BrowserOpener openBrowser, Options options,
                           QObject* parent)
    : QObject(parent),
      client_(client),
      endpoint_(endpoint),
      exchangeSession_(exchangeSession),
      settings_(settings),
      openPlatformBaseURL_(std::move(openPlatformBaseURL)),
      openBrowser_(std::move(openBrowser)),
      scheduler_(std::move(options.scheduler)),
      callbackServer_(std::make_unique<OAuthCallbackServer>(options.callbackPort)) {}

OAuthManager::~OAuthManager() = default;

OAuthManager& OAuthManager::shared() {
  return SharedInstance<OAuthManager>::installed("OAuthManager");
}

QString OAuthManager::redirectURI(quint16 port) {
  return QStringLiteral("http://localhost:%1").arg(port) + OAuthCallbackServer::callbackPath;
}

void OAuthManager::startAuthorization(const QString& tenantCode, Completion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  if (trimSpaceSeparators(tenantCode).isEmpty()) {
    completion(OAuthError::serverError(QStringLiteral("请先输入企业代码")));
    return;
  }
  // An earlier flow is abandoned: its listener stops and its completion is never called.
  callbackServer_->stop();
  const quint64 id = ++nextFlowId_;
  flow_ = Flow{id, tenantCode, std::move(completion), {}, {}, false};
  setIsAuthorizing(true);
  setAuthError(std::nullopt);
  logOAuth(QStringLiteral("1/4 启动授权流程，查询企业 ") + tenantCode +
           QStringLiteral(" 对应应用..."));
  const auto current = [id](const OAuthManager& manager) { return manager.isCurrent(id); };
  const auto answered = [this](const auto& result) {
    if (const auto* config = std::get_if<QRStartResponse>(&result)) {
      openAuthorizePage(config->appId);
      return;
    }
    const DomainError error = lookupError(result);
    setAuthError(error.description);
    finish(error);
  };
  client_.fetchFeishuAppConfig(tenantCode, guarded(this, current, answered));
}

void OAuthManager::openAuthorizePage(const QString& appId) {
  logOAuth(QStringLiteral("2/4 获取到 app_id=") + appId + QStringLiteral("，构建授权 URL..."));
  Flow& flow = *flow_;
  flow.pkce = PKCEPair::make();
  const QString state = newState();
  // The listener starts before the page opens: a port it cannot take ends the flow now,
  // instead of leaving the user in a browser that can never come back.
  const quint64 id = flow.id;
  const auto current = [id](const OAuthManager& manager) { return manager.isCurrent(id); };
  if (!callbackServer_->start(
          state, guarded(this, current, [this](const QString& code) { exchangeCode(code); }))) {
    const DomainError error = OAuthError::callbackUnavailable(callbackServer_->port());
    setAuthError(error.description);
    finish(error);
    return;
  }
  flow.redirectURI = redirectURI(callbackServer_->port());
  const std::optional<QUrl> page =
      serviceURL(openPlatformBaseURL_, authorizePath,
                 {{QStringLiteral("app_id"), appId},
                  {QStringLiteral("redirect_uri"), flow.redirectURI},
                  {QStringLiteral("state"), state},
                  {QStringLiteral("code_challenge"), flow.pkce.challenge},
                  {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                  {QStringLiteral("scope"), scope}});
  if (!page) {
    finish(OAuthError::invalidURL());
    return;
  }
  const QString address = page->toString(QUrl::FullyEncoded);
  logOAuth(QStringLiteral("3/4 获得授权 URL: ") + address.left(80) + QStringLiteral("..."));
  const auto endWait = guarded(this, current, [this] { endWaitForBrowser(); });
  if (scheduler_)
    scheduler_(browserWaitLimit, endWait);
  else
    QTimer::singleShot(browserWaitLimit, this, endWait);
  openBrowser_(*page);
  logOAuth(QStringLiteral("✓ 浏览器已打开授权页面"));
}

void OAuthManager::exchangeCode(const QString& code) {
  Flow& flow = *flow_;
  // Only the first callback is exchanged; the browser may come back again while it runs.
  if (flow.exchanging) return;
  flow.exchanging = true;
  logOAuth(QStringLiteral("4/4 收到授权码，调用 Serverless 授权接口..."));
  const std::optional<QUrl> url = endpoint_.actionURL(QStringLiteral("device_oauth_authorize"));
  if (!url) {
    finish(OAuthError::invalidURL());
    return;
  }
  const DeviceDescription device = MachineIdentity::deviceDisplayName();
  const QJsonObject body{
      {QStringLiteral("code"), code},
      {QStringLiteral("code_verifier"), flow.pkce.verifier},
      {QStringLiteral("redirect_uri"), flow.redirectURI},
      {QStringLiteral("tenant_code"), flow.tenantCode},
      {QStringLiteral("hardware_fingerprint"),
       MachineIdentity::hardwareFingerprint(MachineIdentity::systemMachineIdPath, settings_)},
      {QStringLiteral("os_type"), device.osType},
      {QStringLiteral("os_version"), device.osVersion},
      {QStringLiteral("machine_name"), device.machineName}};
  // No common headers: the machine has no token yet. The code and the verifier go to the
  // service's own origin only.
  QNetworkRequest request(*url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::SameOriginRedirectPolicy);
  logOAuth(QStringLiteral("发送请求到: ") + url->toString());
  ServiceRequest::postJSON(
      exchangeSession_, request, body, exchangeTimeout,
      guarded(
          this, [id = flow.id](const OAuthManager& manager) { return manager.isCurrent(id); },
          [this](const ServiceResponse& response) { handleAuthorizeResponse(response); }));
}

void OAuthManager::handleAuthorizeResponse(const ServiceResponse& response) {
  if (response.transportError) {
    logOAuth(QStringLiteral("✗ 请求失败: ") + *response.transportError);
    finish(DomainError::transport(*response.transportError));
    return;
  }
  // The body carries the device token: it is never logged.
  const std::optional<QJsonObject> reply = JsonRead::parseObject(response.body);
  if (!reply) {
    finish(OAuthError::invalidResponse());
    return;
  }
  if (ServiceRequest::isSuccessEnvelope(*reply)) {
    if (const auto data = JsonRead::object(*reply, QStringLiteral("data"))) {
      const auto deviceId = JsonRead::string(*data, QStringLiteral("device_id"));
      const auto deviceToken = JsonRead::string(*data, QStringLiteral("device_token"));
      const auto userName = JsonRead::string(*data, QStringLiteral("user_name"));
      if (deviceId && deviceToken && userName) {
        logOAuth(QStringLiteral("✓ 授权成功: ") + LoggedText::typed(*userName));
        finish(OAuthData{*deviceId, *deviceToken,
                         JsonRead::stringOr(*data, QStringLiteral("user_union_id")), *userName,
                         JsonRead::string(*data, QStringLiteral("avatar_url")),
                         JsonRead::string(*data, QStringLiteral("tenant_name"))});
        return;
      }
    }
  }
  const QString message =
      JsonRead::stringOr(*reply, QStringLiteral("msg"), QStringLiteral("授权失败，请重试"));
  logOAuth(QStringLiteral("✗ 授权失败: ") + message);
  setAuthError(message);
  finish(OAuthError::serverError(message));
}

void OAuthManager::endWaitForBrowser() {
  // Once the exchange runs, its own timeout ends the flow.
  if (flow_->exchanging) return;
  logOAuth(QStringLiteral("✗ 授权超时：10 分钟内未收到浏览器回调"));
  const DomainError error = OAuthError::timedOut();
  setAuthError(error.description);
  finish(error);
}

void OAuthManager::finish(const Outcome<OAuthData>& outcome) {
  callbackServer_->stop();
  const Completion completion = std::move(flow_->completion);
  flow_.reset();
  setIsAuthorizing(false);
  completion(outcome);
}
