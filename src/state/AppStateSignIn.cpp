#include "state/AppState.h"

#include "api/ServerlessAPIClient.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/KeychainManager.h"
#include "core/LoggedText.h"
#include "core/MainThreadCheck.h"
#include "core/OAuthData.h"
#include "core/TrimSpacesAndTabs.h"
#include "platform/SettingsStore.h"
#include "state/FeatureConfigService.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

QString AppState::trimmedTenantCode() const {
  return trimmedSpacesAndTabs(config_.tenantCode().value_or(QString()));
}

void AppState::start() {
  VELTO_EXPECT_MAIN_THREAD();
  if (started_) return;
  // Whether someone is signed in is known once the keyring's values are in; they are read in
  // the background.
  if (!keychain_.isLoaded()) {
    keychain_.whenLoaded(this, [this] { start(); });
    return;
  }
  started_ = true;
  // A keyring locked at launch was given up on, and the login window shows; once the user
  // unlocks it, its credentials sign the user in after all.
  keychain_.whenAnsweredLate(this, [this] {
    if (isAuthenticated_) return;
    log(QStringLiteral("钥匙串已解锁，重新检查授权"));
    checkAuthStatus();
  });
  // A client made before they were in holds no token yet.
  if (!client_.cachedToken()) client_.setCachedToken(keychain_.deviceToken());
  setIsAuthenticated(keychain_.deviceToken().has_value() && config_.deviceId().has_value());
  setUserName(config_.userName());
  setUserUnionId(config_.userUnionId());
  setUserAvatarURL(config_.userAvatarURL());
  setTenantName(config_.tenantName());

  startServiceStatusTimer();

  schedule(std::chrono::seconds(30), guarded(this, [this] { updates_->startCheck(); }));

  // The update service pushes its two flags through setUpdateAvailable and setUpdateReady.
  loadFeatureConfig(guarded(this, [this] {
    if (FeatureConfigService::isEnabled(FeatureKey::tabPelkoTasks, featureConfig_))
      taskBoard_->load();
    if (FeatureConfigService::isEnabled(FeatureKey::tabSceneHall, featureConfig_))
      sceneHall_->loadIfNeeded();
    webPages_->runEmbedPrewarm();
  }));

  toolDisplay_->loadCached();
  toolDisplay_->refresh();

  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
              if (state != Qt::ApplicationActive) return;
              fetchTodayUsage();
              refreshVipPackage();
            });
  }
}

void AppState::checkAuthStatus() {
  VELTO_EXPECT_MAIN_THREAD();
  setIsCheckingAuth(true);
  schedule(std::chrono::milliseconds(0), guarded(this, [this] { applyAuthStatus(); }));
}

void AppState::applyAuthStatus() {
  setIsCheckingAuth(false);
  client_.reloadTokenAndReplay();
  const bool signedIn = client_.cachedToken().has_value() && config_.deviceId().has_value();
  const bool wasSignedIn = isAuthenticated_;
  setIsAuthenticated(signedIn);
  setDeviceId(config_.deviceId());
  if (const auto value = config_.userName()) setUserName(value);
  if (const auto value = config_.userUnionId()) setUserUnionId(value);
  if (const auto value = config_.userAvatarURL()) setUserAvatarURL(value);
  if (const auto value = config_.tenantName()) setTenantName(value);

  if (!signedIn) {
    log(QStringLiteral("未授权，需要登录"));
    AppLogger::shared().writeLine(AppLogger::Level::info, QStringLiteral("Auth"),
                                  QStringLiteral("授权状态：未授权"), {});
    setLocalServiceStatus(ServiceStatus::unknown);
    showFeishuAuthPrompt();
    return;
  }

  const auto id = config_.deviceId();
  const auto name = config_.userName();
  log(QStringLiteral("✓ 已授权，device_id: ") + (id ? id->left(8) : QStringLiteral("nil")) +
      QStringLiteral("..., user_name: ") +
      (name ? LoggedText::typed(*name) : QStringLiteral("nil")));
  AppLogger::shared().writeLine(
      AppLogger::Level::info, QStringLiteral("Auth"), QStringLiteral("授权状态：已授权"),
      {{QStringLiteral("user_name"), LoggedText::typed(name.value_or(QString()))}});
  setLocalServiceStatus(ServiceStatus::normal);
  sessions_->startTaskRunner();

  if (!tenantName_) {
    if (const auto code = config_.tenantCode()) {
      const auto owned = [owner = config_.ownerStamp()](const AppState& state) {
        return state.config_.ownsWork(owner);
      };
      client_.fetchTenantInfo(
          *code, guarded(this, owned,
                         [this](const std::optional<QString>& name) { applyTenantName(name); }));
    }
  }
  menu_->fetchIfNeeded();
  if (!wasSignedIn) {
    showGreeting();
    sessions_->loadConversations();
    // The push connection follows the state turning signed in.
    sessions_->connectChat();
  }
  fetchTodayUsage();
  refreshVipPackage();
  refreshFeishuAuthStatus(true);
  schedule(std::chrono::milliseconds(0), guarded(this, [this] {
             // A sign-in's flags are the first that may open the embedded sites' prewarm.
             loadFeatureConfig(guarded(this, [this] { webPages_->runEmbedPrewarm(); }));
           }));
}

void AppState::openSettingsForFeishuBind() {
  if (!showingPreferences_) closeAllCenters();
  setPreferencesJumpTab(QStringLiteral("general"));
  setShowingPreferences(true);
  setSettingsFocusFeishuBind(true);
  setFeishuBindPromptTenant(std::nullopt);
  activation_->activateApp();
  log(QStringLiteral("打开设置并聚焦飞书绑定区"));
}

void AppState::startFeishuOAuth() {
  VELTO_EXPECT_MAIN_THREAD();
  log(QStringLiteral("触发 OAuth 授权流程"));
  const QString code = trimmedTenantCode();
  if (code.isEmpty()) {
    setFeishuActionHint(QStringLiteral("请先在头像菜单里选择/切换团队后再授权"));
    log(QStringLiteral("OAuth 中止：当前无租户码"));
    return;
  }
  if (!feishuAvailable_) {
    setFeishuActionHint(
        QStringLiteral("当前团队未接入飞书，无需授权（飞书相关能力在此团队不可用）"));
    log(QStringLiteral("OAuth 中止：租户 ") + code + QStringLiteral(" 未接入飞书"));
    return;
  }
  setShowBubble(false);
  setFeishuActionHint(QStringLiteral("正在打开授权页面…"));
  showBubble(QStringLiteral("正在打开授权页面..."), BubbleColor::info, 0);
  authorization_->start(code, guarded(this, [this](const AppStateAuthorization::Result& result) {
                          handleOAuthResult(result);
                        }));
}

void AppState::handleOAuthResult(const AppStateAuthorization::Result& result) {
  VELTO_EXPECT_MAIN_THREAD();
  // The delayed steps outlive the state: what they store belongs to the process, not to it.
  // The activation is shared, as it may be needed after the state is gone.
  std::shared_ptr<AppStateActivation> activation = activation_.share();
  // Not `guarded`: the sign-in is stored and the app activated even when the state has gone.
  schedule(std::chrono::milliseconds(0), [self = QPointer(this), result, &config = config_,
                                          &keychain = keychain_, &client = client_,
                                          scheduler = scheduler_, activation] {
    if (const auto* error = std::get_if<QString>(&result)) {
      if (self) self->setFeishuActionHint(QStringLiteral("授权失败：") + *error);
      scheduler(std::chrono::milliseconds(500), [self, error = *error, activation] {
        activation->activateApp();
        if (self) {
          self->showBubble(QStringLiteral("授权失败 ❌\n") + error, BubbleColor::error, 5);
        }
        AppLogger::shared().writeLine(AppLogger::Level::error, QStringLiteral("Auth"),
                                      QStringLiteral("OAuth 授权失败"),
                                      {{QStringLiteral("error"), error}});
        AppLogger::shared().uploadPending();
      });
      return;
    }
    const OAuthData data = std::get<OAuthData>(result);
    // A sign-out or tenant switch before the credentials are stored makes them void.
    const OwnerStamp owner = config.ownerStamp();
    if (self) {
      self->setFeishuActionHint(QStringLiteral("授权成功，欢迎 ") + data.userName);
      self->refreshFeishuAuthStatus(true);
    }
    scheduler(std::chrono::milliseconds(1000),
              [self, owner, data, &config, &keychain, &client, scheduler, activation] {
                if (!config.ownsWork(owner)) {
                  if (self) self->log(QStringLiteral("授权结果作废：期间已退出登录或切换团队"));
                  return;
                }
                activation->activateApp();
                if (self) {
                  self->showBubble(QStringLiteral("授权成功 ✓\n欢迎，") + data.userName,
                                   BubbleColor::success, 3);
                }
                AppLogger::shared().writeLine(
                    AppLogger::Level::info, QStringLiteral("Auth"),
                    QStringLiteral("OAuth 授权成功"),
                    {{QStringLiteral("user_name"), LoggedText::typed(data.userName)}});
                storeSignIn(data, config, keychain, client, self);
                scheduler(std::chrono::milliseconds(3500), [self] {
                  if (self) self->checkAuthStatus();
                });
              });
  });
}

QString AppState::credentialsNotKeptText() {
  return QStringLiteral(
      "没有钥匙环服务应答，登录只保留到退出 Velto。安装 gnome-keyring"
      "（提供 Secret Service）后，下次启动可保持登录。");
}

void AppState::storeSignIn(const OAuthData& data, ConfigManager& config, KeychainManager& keychain,
                           ServerlessAPIClient& client, QPointer<AppState> state) {
  // One visit to the keyring for the three, so that a locked one asks the user once.
  keychain.saveAll({{KeychainManager::deviceTokenKey, data.deviceToken},
                    {KeychainManager::deviceIdKey, data.deviceId},
                    {KeychainManager::userUnionIdKey, data.userUnionId}},
                   [state](bool stored) {
                     // Kept in memory only: the next launch asks for the sign-in again.
                     if (stored || !state || std::exchange(state->toldCredentialsNotKept_, true))
                       return;
                     state->setCredentialsNotKept(true);
                     state->showBubble(credentialsNotKeptText(), BubbleColor::warning, 8);
                   });
  config.setDeviceId(data.deviceId);
  config.setUserName(data.userName);
  config.setUserUnionId(data.userUnionId);
  if (data.tenantName) config.setTenantName(data.tenantName);
  if (data.avatarURL) {
    config.setUserAvatarURL(data.avatarURL);
    config.downloadAvatar(*data.avatarURL);
  }
  config.save();
  client.reloadTokenAndReplay();
}

void AppState::logout() {
  VELTO_EXPECT_MAIN_THREAD();
  // Without a way to close them, the editors count as closed, as in a tenant switch.
  if (officeEditors_->hasOpenEditors()) {
    officeEditors_->closeAll(guarded(this, [this](bool allClosed) {
      if (allClosed) logout();
    }));
    return;
  }
  // Nothing to close, but the editors' private clipboard of this account empties all the same.
  officeEditors_->closeAll([](bool) {});
  AppLogger::shared().writeLine(AppLogger::Level::info, QStringLiteral("Auth"),
                                QStringLiteral("用户退出登录"), {});
  config_.advanceOwner();
  setIsAuthenticated(false);
  settings_.remove(QStringLiteral("tenant_picker_completed"));
  sessions_->stopTaskRunner();
  client_.setCachedToken(std::nullopt);
  // Requests that waited for a new sign-in were made by this user; none runs for the next.
  client_.failPendingForIdentityChange();
  sessions_->revokeConversations();
  setDeviceId(std::nullopt);
  setUserName(std::nullopt);
  setUserUnionId(std::nullopt);
  setTenantName(std::nullopt);
  keychain_.remove(KeychainManager::deviceTokenKey);
  keychain_.remove(KeychainManager::deviceIdKey);
  keychain_.remove(KeychainManager::userUnionIdKey);
  // Claimed once the keyring confirmed it; a removal it missed is made again at the next start.
  keychain_.flush(this, [](bool stored) {
    if (stored)
      AppLogger::shared().log(QStringLiteral("CredStore"), QStringLiteral("✓ 已清除所有凭证"));
  });
  config_.clearIdentity();
  config_.setTenantCode(std::nullopt);
  config_.setTenantName(std::nullopt);
  config_.setTenantUnionId(std::nullopt);
  config_.save();
  Q_EMIT identityCleared();
  clearIdentityHandOffs();
  schedule(std::chrono::milliseconds(0), guarded(this, [this] { resetForTenantChange(); }));
  showBubble(QStringLiteral("已退出登录"), BubbleColor::warning, 3);
}
