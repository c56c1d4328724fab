#pragma once

#include "account/FeishuQRLoginStatus.h"
#include "api/APIError.h"
#include "api/DomainError.h"
#include "core/OAuthData.h"
#include "core/ObservableField.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <variant>

class Clock;
class ConfigManager;
class ServerlessAPIClient;
class SettingsStore;
struct LarkQRPollResponse;
struct LarkQRStartResponse;

// The Feishu QR-code login: asks the service for a login, shows its verification address as a
// QR code, polls every two seconds until the scan is confirmed, refused or expired, and hands
// the credentials to the caller, who completes the sign-in. Views observe `status` and
// `qrImage`. Main thread only.
//
// One login runs at a time: start() cancels the one before, and the replies of a login that a
// newer start() replaced are dropped. cancel() stops the polling at its next step, but a poll
// already sent is still answered, so a confirmation that crosses a cancel still signs in.
class FeishuQRLoginManager : public QObject {
  Q_OBJECT
  VELTO_OBSERVABLE(FeishuQRLoginStatus, status, setStatus, FeishuQRLoginStatus::idle())
  // The QR code of the verification address; null when there is none to show.
  VELTO_OBSERVABLE(QImage, qrImage, setQrImage, QImage())

 public:
  using Status = FeishuQRLoginStatus;
  // The shape of every login's completion (the phone login's too), so that one sign-in step
  // takes them all.
  using LoginResult = std::variant<OAuthData, APIError, DomainError>;
  using LoginCompletion = std::function<void(const LoginResult&)>;
  // Runs `step` on the main thread once `delay` has passed.
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  // The wait between the handling of one poll's reply and the next poll.
  static constexpr std::chrono::seconds pollInterval{2};
  static constexpr std::chrono::seconds startTimeout{20};
  // Pixels per module of the QR image.
  static constexpr int qrModulePixels = 8;

  // `settings` keeps the device fingerprint the login sends. Without `scheduler` the waits run
  // on timers of the main thread.
  FeishuQRLoginManager(ServerlessAPIClient& client, ConfigManager& config, SettingsStore& settings,
                       const Clock& clock, DelayScheduler scheduler = {},
                       QObject* parent = nullptr);
  ~FeishuQRLoginManager() override;

  // The app's one manager, made at start-up: the login window's panel always shows it.
  static FeishuQRLoginManager& shared();

  // Cancels a running login and starts a new one for the tenant `tenantCode`. `completion`
  // runs at most once: with the credentials, or with the service's refusal or a confirmation
  // that came without credentials. A failed start, an expiry and a cancel show only in status.
  void start(const QString& tenantCode, LoginCompletion completion);
  // Stops polling. A login that is loading, waiting for the scan or confirmed shows idle; a
  // failed or expired one keeps its status. The image stays.
  void cancel();

  // `text` as a QR code (error correction M, byte mode) with a light border of one module,
  // qrModulePixels per module, dark on light; null when `text` has characters outside
  // ISO Latin-1 or cannot be encoded.
  static QImage makeQRCodeImage(const QString& text);

 private:
  struct Login;

  // Whether `login` is the current one and not cancelled.
  bool isRunning(const Login& login) const;
  void sendStart(std::shared_ptr<Login> login);
  void startAnswered(std::shared_ptr<Login> login,
                     const std::variant<LarkQRStartResponse, APIError, DomainError>& result);
  // The loop's step: ends at the deadline or after a cancel, else polls after pollInterval.
  void continuePolling(std::shared_ptr<Login> login);
  void poll(std::shared_ptr<Login> login);
  void pollAnswered(std::shared_ptr<Login> login,
                    const std::variant<LarkQRPollResponse, APIError, DomainError>& result);
  void confirm(Login& login, const LarkQRPollResponse& reply);
  void finish(Login& login, const LoginResult& result);

  ServerlessAPIClient& client_;
  ConfigManager& config_;
  SettingsStore& settings_;
  const Clock& clock_;
  DelayScheduler scheduler_;
  // The login that the last start() began; none before the first.
  std::shared_ptr<Login> login_;
};
