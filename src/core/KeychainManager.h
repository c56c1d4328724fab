#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class CredentialStore;
class QObject;

// The credential store of the signed-in identity: device token, device identifier and
// user union id, each under "velto." + key. Values never reach a log line.
class KeychainManager {
 public:
  // Starts loading the three keys from the store at once.
  explicit KeychainManager(CredentialStore& store);

  // The app's manager, made by the app at start-up on the Secret Service (memory only while none
  // answers); fails loudly where the app made none.
  static KeychainManager& shared();
  // Where a credential store reports that the keyring does not answer: the app log, as a
  // warning of tag "CredStore", written on the main thread's next turn. For whoever builds the
  // store.
  static std::function<void(const QString&)> logSink();

  // Stores `value` under `key`, replacing an older value, and logs the key only: a check mark
  // once the keyring confirmed it, a failure when it holds in memory only. `done` (main
  // thread) learns which.
  void save(const QString& value, const QString& key, std::function<void(bool stored)> done = {});
  // Saves each (key, value) as save does, asking a locked keyring once for all of them; `done`
  // learns whether the keyring confirmed every one.
  void saveAll(const QList<std::pair<QString, QString>>& valuesByKey,
               std::function<void(bool stored)> done = {});
  // Removes the entry of `key`; a missing entry is no error. Logged and reported as save is.
  void remove(const QString& key, std::function<void(bool removed)> done = {});
  std::optional<QString> load(const QString& key) const;

  std::optional<QString> deviceToken() const { return load(deviceTokenKey); }
  std::optional<QString> deviceId() const { return load(deviceIdKey); }
  std::optional<QString> userUnionId() const { return load(userUnionIdKey); }

  // Whether the keys kept by earlier runs have been read (or the keyring gave no answer in
  // time). Start-up decisions that depend on them wait for this through whenLoaded.
  bool isLoaded() const;
  // Runs `ready` on the thread of `context` once loaded; at once when loaded already.
  void whenLoaded(QObject* context, std::function<void()> ready) const;
  // Runs `ready` on the thread of `context` once keys that isLoaded() gave up on (a keyring
  // locked at launch) came in after all, when the user unlocked it; never when none was given up.
  void whenAnsweredLate(QObject* context, std::function<void()> ready) const;
  // Whether the keyring itself holds what load(key) returns.
  bool isStored(const QString& key) const;

  // At quit: blocks at most `limit` for changes still on their way to the keyring; returns
  // whether every change of this run reached it.
  bool flush(std::chrono::milliseconds limit = kFlushLimit);
  // The same without blocking; `done` runs on the thread of `context`.
  void flush(QObject* context, std::function<void(bool stored)> done,
             std::chrono::milliseconds limit = kFlushLimit);

  static inline const QString prefix = QStringLiteral("velto.");
  // The keys of the identity's three credentials.
  static inline const QString deviceTokenKey = QStringLiteral("device_token");
  static inline const QString deviceIdKey = QStringLiteral("device_id");
  static inline const QString userUnionIdKey = QStringLiteral("user_union_id");
  static constexpr std::chrono::milliseconds kFlushLimit = std::chrono::seconds(2);

 private:
  CredentialStore& store_;
};
