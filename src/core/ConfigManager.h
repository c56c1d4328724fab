#pragma once

#include "core/OwnerStamp.h"
#include "platform/DeploymentSettings.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QReadWriteLock>

#include <optional>
#include <utility>

class DiagnosticContextService;
class KeychainManager;
class QNetworkAccessManager;
class SettingsStore;

// The service's base URLs and the local identity of the signed-in user, kept in
// ~/.corvan_client/config.json. Fields may be read from any thread; identity is written on
// the main thread.
class ConfigManager : public QObject {
  Q_OBJECT
  Q_PROPERTY(int avatarVersion READ avatarVersion NOTIFY avatarVersionChanged)

 public:
  // Sets the base URLs from `deployment` and runs load(). `diagnostics` gets the hash of each
  // loaded device id.
  ConfigManager(KeychainManager& keychain, SettingsStore& settings,
                DiagnosticContextService& diagnostics, const DeploymentSettings& deployment,
                QObject* parent = nullptr);
  ~ConfigManager() override;

  // The app's configuration, made by the app at start-up; fails loudly where the app made none.
  static ConfigManager& shared();

  // Base URLs (fixed for the run).
  QString apiBaseURL() const { return deployment_.apiBaseURL; }
  QString taskAPIBaseURL() const { return deployment_.taskAPIBaseURL; }
  std::optional<QString> chatGatewayURL() const;
  QString docWebBaseURL() const { return deployment_.docWebBaseURL; }
  QString designWebBaseURL() const { return deployment_.designWebBaseURL; }
  QString projectsWebBaseURL() const { return deployment_.projectsWebBaseURL; }
  QString veltoWebBaseURL() const { return deployment_.veltoWebBaseURL; }
  QString deviceControlDirectURL() const { return deployment_.deviceControlDirectURL; }

  // Identity; none means absent (the empty string is a value).
  std::optional<QString> deviceId() const;
  std::optional<QString> userName() const;
  std::optional<QString> userUnionId() const;
  std::optional<QString> tenantUnionId() const;
  std::optional<QString> userAvatarURL() const;
  std::optional<QString> tenantCode() const;
  std::optional<QString> tenantName() const;
  void setDeviceId(const std::optional<QString>& value);
  void setUserName(const std::optional<QString>& value);
  void setUserUnionId(const std::optional<QString>& value);
  void setTenantUnionId(const std::optional<QString>& value);
  void setUserAvatarURL(const std::optional<QString>& value);
  void setTenantCode(const std::optional<QString>& value);
  void setTenantName(const std::optional<QString>& value);

  int avatarVersion() const;

  // The owner of work that starts now (see OwnerStamp), naming `sessionId` when the work lands in
  // one conversation. The generation moves when the user changes, the identity is cleared or
  // the tenant changes, and at advanceOwner(). Callable from any thread.
  OwnerStamp ownerStamp(std::optional<QString> sessionId = std::nullopt) const;
  // Whether work stamped `stamp` may still apply or send: the identity and tenant are the ones
  // it started under and, when the stamp names a session, `currentSession` is that session.
  // Callable from any thread.
  bool ownsWork(const OwnerStamp& stamp,
                const std::optional<QString>& currentSession = std::nullopt) const;
  // Voids every stamp taken so far: sign-out and a tenant switch call it first, before anything
  // of the old owner is torn down. Main thread.
  void advanceOwner();

  static QString configFileURL();
  static QString avatarsDirectory();

  // Reads config.json; what comes from the credential store follows once that has loaded.
  void load();
  void save();
  void clearIdentity();

  // The tenant code made file-name safe; by default of the current tenant; "_none" when empty.
  QString tenantFileKey(const std::optional<QString>& code) const;
  QString tenantFileKey() const { return tenantFileKey(tenantCode()); }

  QImage cachedAvatarImage();
  QImage avatarThumbnail(double points);
  void downloadAvatar(const QString& url);

  // The current tenant's folder inside `base` ("_default" without a tenant), created if missing.
  QString tenantScopedDirectory(const QString& base, bool migrateLegacy);

  std::optional<QString> unionIdFromJWT() const;

 Q_SIGNALS:
  void avatarVersionChanged();
  // config.json could not be written (its old content stays, the identity stays in memory and
  // goes with the next save): its folder as the user knows it, and the cause. From the thread
  // that saved.
  void writeFailed(const QString& folder, const QString& cause);

 private:
  struct Identity {
    std::optional<QString> deviceId;
    std::optional<QString> userName;
    std::optional<QString> userUnionId;
    std::optional<QString> tenantUnionId;
    std::optional<QString> userAvatarURL;
    std::optional<QString> tenantCode;
    std::optional<QString> tenantName;
  };

  using Field = std::optional<QString> Identity::*;
  // The identity fields with their keys in config.json, in file order.
  static const QList<std::pair<Field, QString>>& configKeys();

  std::optional<QString> read(Field field) const;
  void write(Field field, const std::optional<QString>& value);
  static QString avatarFilePath(const QString& fileKey);
  void storeDownloadedAvatar(const QString& fileKey, const QByteArray& bytes);
  static void migrateLegacyTenantDirectory(const QString& base, const QString& folder);
  // The part of load() that reads the credential store, once that has loaded.
  void completeLoad(const std::optional<QString>& tokenBackup, bool fileHoldsTokenBackup);

  KeychainManager& keychain_;
  SettingsStore& settings_;
  DiagnosticContextService& diagnostics_;
  const DeploymentSettings deployment_;

  mutable QReadWriteLock identityLock_;
  Identity identity_;
  // The owner generation (see ownerStamp).
  quint64 ownerGeneration_ = 0;

  // Main thread only.
  int avatarVersion_ = 0;
  QHash<QString, QImage> cachedAvatarImages_;
  QHash<QString, QImage> avatarThumbnails_;
};

// `image` redrawn as a square bitmap of `points` at screen scale (at least 2); null on failure.
QImage renderImageAtScreenScale(const QImage& image, double points);
