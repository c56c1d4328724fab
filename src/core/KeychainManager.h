#pragma once

#include <QString>

#include <optional>

class CredentialStore;

// The credential store of the signed-in identity: device token, device identifier and
// user union id, each under "velto." + key. Values never reach a log line.
class KeychainManager {
 public:
  explicit KeychainManager(CredentialStore& store);

  // The app's manager, made by the app at start-up on the Secret Service (memory only when none
  // answers); fails loudly where the app made none.
  static KeychainManager& shared();

  // Stores `value` under `key`, replacing an older value; logs the key only.
  bool save(const QString& value, const QString& key);
  // Removes the entry of `key`; a missing entry is no error.
  bool remove(const QString& key);
  std::optional<QString> load(const QString& key) const;

  std::optional<QString> deviceToken() const { return load(QStringLiteral("device_token")); }
  std::optional<QString> deviceId() const { return load(QStringLiteral("device_id")); }
  std::optional<QString> userUnionId() const { return load(QStringLiteral("user_union_id")); }

  static inline const QString prefix = QStringLiteral("velto.");

 private:
  CredentialStore& store_;
};
