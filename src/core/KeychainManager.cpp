#include "core/KeychainManager.h"

#include "core/AppLogger.h"
#include "platform/CredentialStore.h"
#include "platform/SharedInstance.h"

#include <QCoreApplication>

#include <memory>

namespace {

const QString kCredStoreTag = QStringLiteral("CredStore");

// Logs the outcome of a change by its key, then tells the caller.
CredentialStore::Completion reportChange(const QString& success, const QString& failure,
                                         const QString& key, std::function<void(bool)> done) {
  return [success, failure, key, done = std::move(done)](CredentialStore::Outcome outcome) {
    const bool stored = outcome == CredentialStore::Outcome::stored;
    if (stored)
      AppLogger::shared().log(kCredStoreTag, success + key);
    else
      AppLogger::shared().log(kCredStoreTag, failure + key, AppLogger::Level::warn);
    if (done) done(stored);
  };
}

}  // namespace

KeychainManager::KeychainManager(CredentialStore& store) : store_(store) {
  store_.preload({prefix + deviceTokenKey, prefix + deviceIdKey, prefix + userUnionIdKey});
}

KeychainManager& KeychainManager::shared() {
  return SharedInstance<KeychainManager>::installed("KeychainManager");
}

std::function<void(const QString&)> KeychainManager::logSink() {
  return [](const QString& message) {
    const auto write = [message] {
      AppLogger::shared().log(kCredStoreTag, message, AppLogger::Level::warn);
    };
    // The keyring's thread may speak while the launch is still making the app's logger: its
    // lines wait for the main thread's next turn, when the logger is there.
    if (QCoreApplication* application = QCoreApplication::instance())
      QMetaObject::invokeMethod(application, write, Qt::QueuedConnection);
    else
      write();
  };
}

void KeychainManager::save(const QString& value, const QString& key,
                           std::function<void(bool stored)> done) {
  // The check mark waits for the keyring: a value in memory only is no success.
  store_.write(prefix + key, value,
               reportChange(QStringLiteral("✓ 保存: "), QStringLiteral("✗ 保存失败: "), key,
                            std::move(done)));
}

void KeychainManager::saveAll(const QList<std::pair<QString, QString>>& valuesByKey,
                              std::function<void(bool stored)> done) {
  if (valuesByKey.isEmpty()) {
    if (done) done(true);
    return;
  }
  struct Tally {
    qsizetype left = 0;
    bool stored = true;
  };
  auto tally = std::make_shared<Tally>(Tally{valuesByKey.size()});
  QList<std::pair<QString, QString>> values;
  for (const auto& [key, value] : valuesByKey) values.append({prefix + key, value});
  store_.writeAll(values, [tally, done = std::move(done)](const QString& account,
                                                          CredentialStore::Outcome outcome) {
    const QString key = account.mid(prefix.size());
    reportChange(QStringLiteral("✓ 保存: "), QStringLiteral("✗ 保存失败: "), key,
                 [tally](bool stored) { tally->stored = tally->stored && stored; })(outcome);
    if (--tally->left == 0 && done) done(tally->stored);
  });
}

void KeychainManager::remove(const QString& key, std::function<void(bool removed)> done) {
  store_.remove(prefix + key, reportChange(QStringLiteral("✓ 删除: "),
                                           QStringLiteral("✗ 删除失败: "), key, std::move(done)));
}

std::optional<QString> KeychainManager::load(const QString& key) const {
  return store_.read(prefix + key);
}

bool KeychainManager::isLoaded() const {
  return store_.isLoaded();
}

void KeychainManager::whenLoaded(QObject* context, std::function<void()> ready) const {
  store_.whenLoaded(context, std::move(ready));
}

void KeychainManager::whenAnsweredLate(QObject* context, std::function<void()> ready) const {
  store_.whenAnsweredLate(context, std::move(ready));
}

bool KeychainManager::isStored(const QString& key) const {
  return store_.isStored(prefix + key);
}

bool KeychainManager::flush(std::chrono::milliseconds limit) {
  return store_.flush(limit);
}

void KeychainManager::flush(QObject* context, std::function<void(bool stored)> done,
                            std::chrono::milliseconds limit) {
  store_.flush(limit, context, std::move(done));
}
