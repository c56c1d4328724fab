#pragma once

#include "api/ServerlessAPIClient.h"
#include "core/OAuthData.h"

#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class LoginActionButton;
class LoginFieldBox;
class QLabel;
class QLineEdit;
class SendCodeButton;

// The phone tab of the login card: a mainland mobile number (+86 fixed), a six-digit code by
// text message with a 60-second resend countdown, and the login. What is typed is never
// changed; only its digits are checked and sent. A successful login goes to `onSuccess`; the
// panel stores nothing. Main thread.
class PhoneLoginPanel : public QWidget {
  Q_OBJECT

 public:
  using SuccessHandler = std::function<void(const OAuthData&)>;
  // Starts a timer that calls `tick` on the main thread every `interval`; releasing the handle
  // stops it.
  using RepeatingTimer =
      std::function<std::shared_ptr<void>(std::chrono::milliseconds, std::function<void()>)>;

  static constexpr int resendSeconds = 60;

  // Without `timer`, the countdown runs on a QTimer.
  PhoneLoginPanel(ServerlessAPIClient& client, SuccessHandler onSuccess, RepeatingTimer timer = {},
                  QWidget* parent = nullptr);
  ~PhoneLoginPanel() override;

  // The characters of `text` whose first code point is a number (full-width digits included),
  // in order: one entry per character, and the same joined.
  static QStringList digitCharacters(const QString& text);
  static QString digits(const QString& text);

  bool isPhoneValid() const;
  bool isCodeValid() const;
  bool canSendCode() const;
  bool isLoginAllowed() const;
  int countdown() const { return countdown_; }
  bool codeSent() const { return codeSent_; }
  std::optional<QString> errorMessage() const { return errorMessage_; }
  // "发送验证码", or "重新发送(59s)" while the countdown runs.
  QString sendCodeTitle() const;

  void sendCode();
  void submitLogin();
  void submitIfValid();
  void stopTimer();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void onSendCodeResult(const ServerlessAPIClient::APIResult<std::monostate>& result);
  void onLoginResult(const ServerlessAPIClient::APIResult<OAuthData>& result);
  void startCountdown();
  void tick();
  void setErrorMessage(const std::optional<QString>& message);
  void refresh();

  ServerlessAPIClient& client_;
  SuccessHandler onSuccess_;
  RepeatingTimer makeTimer_;

  int countdown_ = 0;
  bool codeSent_ = false;
  bool isSending_ = false;
  bool isLoggingIn_ = false;
  std::optional<QString> errorMessage_;
  std::shared_ptr<void> timer_;

  QLineEdit* phoneField_;
  QLineEdit* codeField_;
  LoginFieldBox* codeBox_;
  SendCodeButton* sendCodeButton_;
  LoginActionButton* loginButton_;
  QWidget* errorRow_;
  QLabel* errorIcon_;
  QLabel* errorText_;
};
