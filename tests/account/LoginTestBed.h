#pragma once

#include "account/FeishuQRLoginManager.h"
#include "account/LoginView.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "support/ClientRig.h"
#include "support/DelayedSteps.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

// The login views against the fake service: an app state, a QR login manager and a service
// client of their own, the phone countdown's timers and every delayed step held for the test
// to run, and widgets offscreen. Views belong to the derived fixtures, whose members go before
// the state and the manager they draw from.
class LoginTestBed : public ::testing::Test, public ClientRig {
 protected:
  void SetUp() override;

  LoginView::Collaborators collaborators();
  // A login window on `tab`, shown at the size of a small main window.
  std::unique_ptr<LoginView> makeLoginView(LoginView::LoginTab tab = LoginView::LoginTab::feishu);

  // Fires every running countdown timer once.
  void tickTimers();
  qsizetype runningTimers() const;
  // Moves the clock on and runs the delayed steps that fall due, in order.
  void advance(std::chrono::milliseconds by) { delayed.advance(by); }
  // Runs due steps and spins the event loop until `done` holds.
  bool settle(const std::function<bool()>& done);

  DelayedSteps delayed{clock};
  std::unique_ptr<FeatureConfigService> features;
  QNetworkAccessManager session;
  std::unique_ptr<AppState> state;
  std::unique_ptr<FeishuQRLoginManager> qrLogin;

 private:
  struct Timer {
    std::weak_ptr<int> alive;
    std::function<void()> tick;
  };
  QList<Timer> timers_;
};
