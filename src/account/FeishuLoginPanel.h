#pragma once

#include "account/CountdownBadge.h"
#include "account/FeishuQRLoginManager.h"

#include <QWidget>

#include <functional>

class Clock;
class ConfigManager;
class LoginActionButton;
class LoginFieldBox;
class QLineEdit;
class QVBoxLayout;

// The Feishu tab of the login card: the enterprise code, the QR code to scan with Feishu and
// its countdown, and the button that fetches or refreshes it. It drives the process-wide QR
// login manager and draws itself from its status; a login result stores the code in the
// configuration and goes to `onSuccess`. Leaving the screen cancels the running login.
class FeishuLoginPanel : public QWidget {
  Q_OBJECT

 public:
  using SuccessHandler = std::function<void(const OAuthData&)>;

  // `badgeScheduler` times the countdown badge (timers of the main thread without one).
  FeishuLoginPanel(FeishuQRLoginManager& manager, ConfigManager& config, const Clock& clock,
                   SuccessHandler onSuccess, CountdownBadge::DelayScheduler badgeScheduler = {},
                   QWidget* parent = nullptr);
  ~FeishuLoginPanel() override;

  // The button's title for `status`.
  static QString buttonTitle(const FeishuQRLoginStatus& status);

  void startLogin();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void showStatus();
  void refreshButton();

  FeishuQRLoginManager& manager_;
  ConfigManager& config_;
  const Clock& clock_;
  SuccessHandler onSuccess_;
  CountdownBadge::DelayScheduler badgeScheduler_;

  LoginFieldBox* codeBox_;
  QLineEdit* codeField_;
  QWidget* qrArea_;
  QVBoxLayout* qrLayout_;
  LoginActionButton* button_;
};
