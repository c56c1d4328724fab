#include "account/FeishuQRLoginManager.h"

#include "api/LarkQRPollResponse.h"
#include "api/LarkQRStartResponse.h"
#include "api/ServerlessAPIClient.h"
#include "api/ServiceRequest.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/MainThreadCheck.h"
#include "platform/Clock.h"
#include "platform/MachineIdentity.h"
#include "platform/SettingsStore.h"
#include "platform/SharedInstance.h"

#include <QJsonObject>
#include <QNetworkRequest>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <type_traits>
#include <utility>

#include <qrencode.h>

static_assert(
    std::is_same_v<FeishuQRLoginManager::LoginResult, ServerlessAPIClient::APIResult<OAuthData>>,
    "every login completes with the same result");

struct FeishuQRLoginManager::Login {
  QString tenantCode;
  LoginCompletion completion;
  QString sessionId;
  qint64 deadlineMSecs = 0;
  bool cancelled = false;
};

namespace {

// What a failed step reports: the client's description of its error, or the HTTP client's.
template <typename T>
QString qrLoginFailureText(const std::variant<T, APIError, DomainError>& result) {
  if (const auto* error = std::get_if<APIError>(&result)) return error->description();
  return std::get<DomainError>(result).description;
}

}  // namespace

FeishuQRLoginManager::FeishuQRLoginManager(ServerlessAPIClient& client, ConfigManager& config,
                                           SettingsStore& settings, const Clock& clock,
                                           DelayScheduler scheduler, QObject* parent)
    : QObject(parent),
      client_(client),
      config_(config),
      settings_(settings),
      clock_(clock),
      scheduler_(std::move(scheduler)) {
  if (!scheduler_) {
    scheduler_ = [this](std::chrono::milliseconds delay, std::function<void()> step) {
      QTimer::singleShot(delay, this, std::move(step));
    };
  }
}

FeishuQRLoginManager::~FeishuQRLoginManager() = default;

void FeishuQRLoginManager::start(const QString& tenantCode, LoginCompletion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  cancel();
  setStatus(Status::loading());
  setQrImage(QImage());
  login_ = std::make_shared<Login>();
  login_->tenantCode = tenantCode;
  login_->completion = std::move(completion);
  // The login runs as a task of its own: it begins once start() has returned.
  QMetaObject::invokeMethod(
      this, [this, login = login_] { sendStart(login); }, Qt::QueuedConnection);
}

FeishuQRLoginManager& FeishuQRLoginManager::shared() {
  return SharedInstance<FeishuQRLoginManager>::installed("FeishuQRLoginManager");
}

void FeishuQRLoginManager::cancel() {
  VELTO_EXPECT_MAIN_THREAD();
  if (login_) login_->cancelled = true;
  switch (status_.kind()) {
    case Status::Kind::waitingForScan:
    case Status::Kind::loading:
    case Status::Kind::scanning:
    case Status::Kind::success:
      setStatus(Status::idle());
      break;
    case Status::Kind::failed:
    case Status::Kind::idle:
    case Status::Kind::expired:
      break;
  }
}

bool FeishuQRLoginManager::isRunning(const Login& login) const {
  return &login == login_.get() && !login.cancelled;
}

void FeishuQRLoginManager::sendStart(std::shared_ptr<Login> login) {
  if (!isRunning(*login)) return;
  const std::optional<QUrl> url = client_.restURL(QStringLiteral("/api/native/lark_qr/start"));
  if (!url) {
    startAnswered(login, APIError::notConfigured());
    return;
  }
  const DeviceDescription device = MachineIdentity::deviceDisplayName();
  const QJsonObject body{
      {QStringLiteral("tenant_code"), login->tenantCode},
      {QStringLiteral("hardware_fingerprint"), MachineIdentity::storedFingerprint(settings_)},
      {QStringLiteral("os_type"), device.osType},
      {QStringLiteral("os_version"), device.osVersion},
      {QStringLiteral("machine_name"), device.machineName}};
  // No one is signed in yet: the request carries its own id and none of the common headers.
  QNetworkRequest request(*url);
  request.setRawHeader("X-Request-Id",
                       QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8());
  // A start that was cancelled meanwhile shows nothing: no one would poll its code.
  ServiceRequest::postJSON(
      client_.postSession(), request, body, startTimeout,
      guarded(
          this, [login](const FeishuQRLoginManager& manager) { return manager.isRunning(*login); },
          [this, login](const ServiceResponse& response) {
            startAnswered(login, ServerlessAPIClient::decodeLarkQRStart(response));
          }));
}

void FeishuQRLoginManager::startAnswered(
    std::shared_ptr<Login> login,
    const std::variant<LarkQRStartResponse, APIError, DomainError>& result) {
  const auto* start = std::get_if<LarkQRStartResponse>(&result);
  if (!start) {
    setStatus(Status::failed(QStringLiteral("启动扫码登录失败：") + qrLoginFailureText(result)));
    return;
  }
  login->sessionId = start->sessionId;
  login->deadlineMSecs = clock_.nowMSecsSinceEpoch() + start->expiresIn * 1000;
  setQrImage(makeQRCodeImage(start->verificationUrl));
  setStatus(Status::waitingForScan(QDateTime::fromMSecsSinceEpoch(login->deadlineMSecs, Qt::UTC)));
  continuePolling(login);
}

void FeishuQRLoginManager::continuePolling(std::shared_ptr<Login> login) {
  if (clock_.nowMSecsSinceEpoch() >= login->deadlineMSecs) {
    if (status_.kind() == Status::Kind::waitingForScan) setStatus(Status::expired());
    return;
  }
  if (!isRunning(*login)) return;
  scheduler_(
      pollInterval,
      guarded(
          this, [login](const FeishuQRLoginManager& manager) { return manager.isRunning(*login); },
          [this, login] { poll(login); }));
}

void FeishuQRLoginManager::poll(std::shared_ptr<Login> login) {
  // A cancelled login still takes its answer; one that a newer start replaced does not.
  client_.pollLarkQRLogin(
      login->sessionId,
      guarded(
          this, [login](const FeishuQRLoginManager& manager) { return login == manager.login_; },
          [this, login](const std::variant<LarkQRPollResponse, APIError, DomainError>& result) {
            pollAnswered(login, result);
          }));
}

void FeishuQRLoginManager::pollAnswered(
    std::shared_ptr<Login> login,
    const std::variant<LarkQRPollResponse, APIError, DomainError>& result) {
  const auto* reply = std::get_if<LarkQRPollResponse>(&result);
  // A failed poll is tried again until the deadline.
  if (!reply) {
    continuePolling(login);
    return;
  }
  if (reply->status == QLatin1String("success")) {
    confirm(*login, *reply);
  } else if (reply->status == QLatin1String("expired")) {
    if (status_.kind() == Status::Kind::waitingForScan) setStatus(Status::expired());
  } else if (reply->status == QLatin1String("failed")) {
    const QString message = reply->error.value_or(QStringLiteral("登录失败"));
    setStatus(Status::failed(message));
    finish(*login, APIError::serverError(message));
  } else {
    continuePolling(login);
  }
}

void FeishuQRLoginManager::confirm(Login& login, const LarkQRPollResponse& reply) {
  if (!reply.deviceToken || !reply.deviceId) {
    setStatus(Status::failed(QStringLiteral("登录响应格式错误")));
    finish(login, APIError::invalidResponse());
    return;
  }
  setStatus(Status::success());
  const OAuthData credentials{*reply.deviceId,
                              *reply.deviceToken,
                              reply.userUnionId.value_or(QString()),
                              reply.userName.value_or(QString()),
                              reply.avatarUrl,
                              reply.tenantName};
  config_.setTenantCode(login.tenantCode);
  config_.save();
  finish(login, credentials);
}

void FeishuQRLoginManager::finish(Login& login, const LoginResult& result) {
  // Taken out first: the completion may start the next login.
  const LoginCompletion completion = std::exchange(login.completion, nullptr);
  if (completion) completion(result);
}

QImage FeishuQRLoginManager::makeQRCodeImage(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() > 0xff) return QImage();
  }
  const QByteArray bytes = text.toLatin1();
  QRcode* code =
      QRcode_encodeData(int(bytes.size()),
                        reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M);
  if (!code) return QImage();
  const int modules = code->width + 2;
  QImage image(modules * qrModulePixels, modules * qrModulePixels, QImage::Format_Grayscale8);
  image.fill(Qt::white);
  for (int row = 0; row < code->width; ++row) {
    for (int column = 0; column < code->width; ++column) {
      // The lowest bit of each module's byte says whether it is dark.
      if (!(code->data[row * code->width + column] & 1)) continue;
      for (int y = 0; y < qrModulePixels; ++y) {
        uchar* line = image.scanLine((row + 1) * qrModulePixels + y);
        std::fill_n(line + (column + 1) * qrModulePixels, qrModulePixels, uchar(0));
      }
    }
  }
  QRcode_free(code);
  return image;
}
