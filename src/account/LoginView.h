#pragma once

#include "account/CountdownBadge.h"
#include "account/PhoneLoginPanel.h"
#include "core/OAuthData.h"

#include <QPointer>
#include <QWidget>

class AppState;
class Clock;
class ConfigManager;
class FeishuQRLoginManager;
class KeychainManager;
class LoginTabBar;
class QVBoxLayout;
class QAbstractAnimation;
class ServerlessAPIClient;
class SystemAppearance;

// What a signed-out user sees: the brand panel on the left and, on the window background, the
// light login card with the phone and Feishu tabs. Each tab's panel is made fresh when the tab
// is chosen and dropped when it is left. Both panels end in completeLogin; the main window
// swaps the view out once the app state is signed in. Main thread.
class LoginView : public QWidget {
  Q_OBJECT

 public:
  enum class LoginTab { phone, feishu };

  struct Collaborators {
    AppState& state;
    ConfigManager& config;
    KeychainManager& keychain;
    ServerlessAPIClient& client;
    // The process-wide QR login: its session outlives the panel.
    FeishuQRLoginManager& qrLogin;
    const Clock& clock;
    // Test seams for the phone countdown and the QR countdown; timers of the main thread
    // without them.
    PhoneLoginPanel::RepeatingTimer countdownTimer = {};
    CountdownBadge::DelayScheduler badgeScheduler = {};
    // Whether the desktop asks for reduced motion; the desktop's own answer without it.
    const SystemAppearance* appearance = nullptr;
    // Runs as a login completes, before its credentials are stored and the app turns signed in.
    std::function<void()> beforeSignIn = {};
  };

  static constexpr int cardContentWidth = 300;

  explicit LoginView(Collaborators collaborators, LoginTab selectedTab = LoginTab::feishu,
                     QWidget* parent = nullptr);

  LoginTab selectedTab() const { return selectedTab_; }
  void selectTab(LoginTab tab);
  // The panel of the selected tab.
  QWidget* panel() const { return panel_; }
  LoginTabBar* tabBar() const { return tabBar_; }
  // The new panel's fade-in while it runs.
  QAbstractAnimation* panelTransition() const;

  // Keeps the credentials of a login and signs the app in: the three credentials go to the
  // keychain, the identity (and a tenant name or avatar the result carries) to the
  // configuration, which is saved; then the client reloads its token and replays what waited
  // for it, and the app state checks the sign-in again.
  static void completeLogin(const OAuthData& data, const Collaborators& collaborators);
  void completeLogin(const OAuthData& data) { completeLogin(data, collaborators_); }

 private:
  void makePanel();
  void fadePanelIn();

  Collaborators collaborators_;
  LoginTab selectedTab_;
  LoginTabBar* tabBar_;
  QVBoxLayout* panelHolder_;
  QWidget* panel_ = nullptr;
  QPointer<QAbstractAnimation> panelTransition_;
};
