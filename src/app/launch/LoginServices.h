#pragma once

#include <functional>
#include <memory>

class AppLogger;
class AppState;
class ConfigManager;
class CredentialStore;
class DiagnosticContextService;
class FeatureConfigService;
class FeishuQRLoginManager;
class KeychainManager;
class LaunchIncidents;
class MainWindowManager;
class ServerlessAPIClient;
class SettingsStore;
class SystemAppearance;
class ThemeManager;
struct DeploymentSettings;

// The services of the launch: what the login window needs and what every later service is made
// with. Each is made once on the application's thread, in a fixed order (settings store,
// credential store and KeychainManager, DiagnosticContextService, AppLogger, ConfigManager,
// ServerlessAPIClient, FeatureConfigService, AppState, FeishuQRLoginManager, MainWindowManager,
// then, once the app font is registered, ThemeManager) and installed as its type's shared()
// instance. The diagnostic context and the logger come before the configuration because loading
// it logs and publishes the device id's hash. AppServices adds the signed-in program's services
// on top of these.
class LoginServices {
 public:
  // Fails loudly off the application's thread, and when a service's shared() was used before.
  LoginServices(const DeploymentSettings& deployment, std::unique_ptr<CredentialStore> credentials);
  // Stops the log upload, then removes and destroys the services in reverse order.
  ~LoginServices();
  LoginServices(const LoginServices&) = delete;
  LoginServices& operator=(const LoginServices&) = delete;

  // Makes the theme manager, once, on `system` (the desktop's own when none is given); the
  // start-up registers the app font first.
  ThemeManager& makeThemeManager(SystemAppearance* system = nullptr);
  // Fails loudly before makeThemeManager().
  ThemeManager& theme() const;
  bool hasTheme() const { return theme_ != nullptr; }

  // Runs as a login on the login screen completes, before the app turns signed in.
  void setBeforeSignIn(std::function<void()> hook) { beforeSignIn_ = std::move(hook); }

  SettingsStore& settings() const { return *settings_; }
  CredentialStore& credentials() const { return *credentials_; }
  KeychainManager& keychain() const { return *keychain_; }
  DiagnosticContextService& diagnostics() const { return *diagnostics_; }
  AppLogger& logger() const { return *logger_; }
  // The launch's incidents, waiting for the signed-in program's incident log.
  LaunchIncidents& incidents() const { return *incidents_; }
  ConfigManager& config() const { return *config_; }
  ServerlessAPIClient& client() const { return *client_; }
  FeatureConfigService& featureConfig() const { return *featureConfig_; }
  AppState& state() const { return *state_; }
  FeishuQRLoginManager& qrLogin() const { return *qrLogin_; }
  MainWindowManager& windows() const { return *windows_; }
  // Whether the keyring and the settings hold a sign-in; meaningful once the keyring is loaded.
  bool hasStoredSignIn() const;

 private:
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<CredentialStore> credentials_;
  std::unique_ptr<KeychainManager> keychain_;
  std::unique_ptr<DiagnosticContextService> diagnostics_;
  std::unique_ptr<AppLogger> logger_;
  std::unique_ptr<LaunchIncidents> incidents_;
  std::unique_ptr<ConfigManager> config_;
  std::unique_ptr<ServerlessAPIClient> client_;
  std::unique_ptr<FeatureConfigService> featureConfig_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<FeishuQRLoginManager> qrLogin_;
  std::unique_ptr<MainWindowManager> windows_;
  std::unique_ptr<ThemeManager> theme_;
  std::function<void()> beforeSignIn_;
};
