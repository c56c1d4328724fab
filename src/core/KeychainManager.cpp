#include "core/KeychainManager.h"

#include "core/AppLogger.h"
#include "platform/CredentialStore.h"
#include "platform/SharedInstance.h"

namespace {

const QString kCredStoreTag = QStringLiteral("CredStore");

}  // namespace

KeychainManager::KeychainManager(CredentialStore& store) : store_(store) {}

KeychainManager& KeychainManager::shared() {
  return SharedInstance<KeychainManager>::installed("KeychainManager");
}

bool KeychainManager::save(const QString& value, const QString& key) {
  if (!store_.write(prefix + key, value)) {
    // The check mark would claim a success the store refused.
    AppLogger::shared().log(kCredStoreTag, QStringLiteral("✗ 保存失败: ") + key,
                            QStringLiteral("warn"));
    return false;
  }
  AppLogger::shared().log(kCredStoreTag, QStringLiteral("✓ 保存: ") + key);
  return true;
}

bool KeychainManager::remove(const QString& key) {
  if (!store_.remove(prefix + key)) {
    AppLogger::shared().log(kCredStoreTag, QStringLiteral("✗ 删除失败: ") + key,
                            QStringLiteral("warn"));
    return false;
  }
  AppLogger::shared().log(kCredStoreTag, QStringLiteral("✓ 删除: ") + key);
  return true;
}

std::optional<QString> KeychainManager::load(const QString& key) const {
  return store_.read(prefix + key);
}
