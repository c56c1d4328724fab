#include "app/launch/LoginServices.h"

#include "account/FeishuQRLoginManager.h"
#include "api/ServerlessAPIClient.h"
#include "app/launch/LoginScreen.h"
#include "app/launch/MainWindowFrame.h"
#include "app/launch/MainWindowManager.h"
#include "app/launch/StartupProbe.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/DiagnosticContextService.h"
#include "core/KeychainManager.h"
#include "core/LaunchIncidents.h"
#include "platform/Clock.h"
#include "platform/CredentialStore.h"
#include "platform/DeploymentSettings.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/SharedInstance.h"
#include "platform/SharedNetworkSession.h"
#include "platform/SystemAppearance.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "ui/ThemeManager.h"

#include <QCoreApplication>
#include <QThread>

LoginServices::LoginServices(const DeploymentSettings& deployment,
                             std::unique_ptr<CredentialStore> credentials) {
  // Replies, timers and observable state of these services belong to the application's thread.
  const QCoreApplication* application = QCoreApplication::instance();
  if (!application || QThread::currentThread() != application->thread())
    qFatal("LoginServices: made off the application's thread or before the application object");

  settings_ = makeInstalled<SettingsStore>("SettingsStore", SettingsStore::appFilePath());
  StartupProbe::step("settings_loaded");
  credentials_ = std::move(credentials);
  keychain_ = makeInstalled<KeychainManager>("KeychainManager", *credentials_);
  diagnostics_ = makeInstalled<DiagnosticContextService>("DiagnosticContextService", *settings_);
  logger_ = makeInstalled<AppLogger>("AppLogger", Paths::logDirectory(), Clock::system(),
                                     AppLogger::UploadEnvironment{}, *diagnostics_);
  // The launch upload waits until the signed-in program gives it its environment.
  logger_->startUploads();
  incidents_ = std::make_unique<LaunchIncidents>(Clock::system());
  StartupProbe::step("logger_started");
  config_ = makeInstalled<ConfigManager>("ConfigManager", *keychain_, *settings_, *diagnostics_,
                                         deployment);
  client_ = makeInstalled<ServerlessAPIClient>("ServerlessAPIClient", *config_, *keychain_,
                                               *settings_, *diagnostics_, Clock::system());
  featureConfig_ = makeInstalled<FeatureConfigService>("FeatureConfigService", *config_, *settings_,
                                                       *client_, sharedNetworkSession());
  state_ = makeInstalled<AppState>("AppState", *config_, *keychain_, *client_, *featureConfig_,
                                   *settings_, sharedNetworkSession(), Clock::system());
  qrLogin_ = makeInstalled<FeishuQRLoginManager>("FeishuQRLoginManager", *client_, *config_,
                                                 *settings_, Clock::system());
  // Until the signed-in program gives it its own, a new window shows the login screen.
  windows_ = makeInstalled<MainWindowManager>("MainWindowManager", [this]() -> QWidget* {
    auto* frame = new MainWindowFrame(*settings_);
    LoginView::Collaborators login{*state_,  *config_,  *keychain_,
                                   *client_, *qrLogin_, Clock::system()};
    login.beforeSignIn = [this] {
      if (beforeSignIn_) beforeSignIn_();
    };
    frame->setContent(new LoginScreen(std::move(login), frame));
    return frame;
  });
}

LoginServices::~LoginServices() {
  // The upload thread calls into the configuration, the client and the credential store.
  logger_->stopUploads();
  destroyInstalled(windows_);
  destroyInstalled(theme_);
  destroyInstalled(qrLogin_);
  destroyInstalled(state_);
  destroyInstalled(featureConfig_);
  destroyInstalled(client_);
  destroyInstalled(config_);
  destroyInstalled(logger_);
  destroyInstalled(diagnostics_);
  destroyInstalled(keychain_);
  credentials_.reset();
  destroyInstalled(settings_);
}

ThemeManager& LoginServices::makeThemeManager(SystemAppearance* system) {
  if (!theme_)
    theme_ = makeInstalled<ThemeManager>("ThemeManager", *settings_,
                                         system ? *system : SystemAppearance::shared());
  return *theme_;
}

ThemeManager& LoginServices::theme() const {
  if (!theme_) qFatal("LoginServices: the theme manager is asked for before it was made");
  return *theme_;
}

bool LoginServices::hasStoredSignIn() const {
  return keychain_->deviceToken().has_value() && config_->deviceId().has_value();
}
