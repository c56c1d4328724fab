#include "core/KeychainManager.h"

#include "platform/MemoryCredentialStore.h"
#include "support/LogCapture.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

QString uniqueKey(const char* name) {
  return QString::fromLatin1(name) + QLatin1Char('_') +
         QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A store that keeps nothing lasting, as a locked keyring does.
class RefusingStore : public CredentialStore {
 public:
  std::optional<QString> read(const QString&) override { return std::nullopt; }
  void write(const QString&, const QString&, Completion done) override {
    done(Outcome::memoryOnly);
  }
  void remove(const QString&, Completion done) override { done(Outcome::memoryOnly); }
};

// Whether `save` reported the value as stored.
bool savedAsStored(KeychainManager& keychain, const QString& value, const QString& key) {
  std::optional<bool> stored;
  keychain.save(value, key, [&](bool outcome) { stored = outcome; });
  return stored.value_or(false);
}

TEST(KeychainManager, SavingTwiceKeepsOneEntryWithTheSecondValue) {
  MemoryCredentialStore store;
  KeychainManager keychain(store);
  EXPECT_TRUE(savedAsStored(keychain, "first", KeychainManager::deviceTokenKey));
  EXPECT_TRUE(savedAsStored(keychain, "second", KeychainManager::deviceTokenKey));
  EXPECT_EQ(keychain.deviceToken(), QString("second"));
  EXPECT_EQ(store.read("velto.device_token"), QString("second"));
  EXPECT_FALSE(store.read("device_token"));
}

TEST(KeychainManager, AnEmptyValueIsStoredNotDeleted) {
  MemoryCredentialStore store;
  KeychainManager keychain(store);
  keychain.save("", KeychainManager::userUnionIdKey);
  EXPECT_EQ(keychain.userUnionId(), QString(""));
}

TEST(KeychainManager, SignOutLeavesNothing) {
  MemoryCredentialStore store;
  KeychainManager keychain(store);
  keychain.save("token", KeychainManager::deviceTokenKey);
  keychain.save("device", KeychainManager::deviceIdKey);
  keychain.save("union", KeychainManager::userUnionIdKey);
  for (const QString& key : {KeychainManager::deviceTokenKey, KeychainManager::deviceIdKey,
                             KeychainManager::userUnionIdKey}) {
    std::optional<bool> removed;
    keychain.remove(key, [&](bool outcome) { removed = outcome; });
    EXPECT_EQ(removed, true) << key.toStdString();
  }
  EXPECT_FALSE(keychain.deviceToken());
  EXPECT_FALSE(keychain.deviceId());
  EXPECT_FALSE(keychain.userUnionId());
}

TEST(KeychainManager, RemovingAMissingKeySucceedsAndLogsTheKey) {
  MemoryCredentialStore store;
  KeychainManager keychain(store);
  const QString key = uniqueKey("never_saved");
  const LogCapture log(QStringLiteral("CredStore"));
  keychain.remove(key);
  EXPECT_EQ(log.messages(), QStringList{QStringLiteral("✓ 删除: ") + key});
}

TEST(KeychainManager, LogLinesNameTheKeyNeverTheValue) {
  MemoryCredentialStore store;
  KeychainManager keychain(store);
  const QString key = uniqueKey("device_token");
  const QString secret = QUuid::createUuid().toString(QUuid::Id128);
  const LogCapture log(QStringLiteral("CredStore"));
  keychain.save(secret, key);

  const QList<LogCapture::Line> lines = log.lines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0].message, QStringLiteral("✓ 保存: ") + key);
  EXPECT_EQ(lines[0].level, "info");
  EXPECT_FALSE(LogCapture::rawText().contains(secret.toUtf8()));
}

TEST(KeychainManager, AStoreThatRefusesIsReportedAsAFailure) {
  RefusingStore store;
  KeychainManager keychain(store);
  const QString key = uniqueKey("refused");
  const LogCapture log(QStringLiteral("CredStore"));
  EXPECT_FALSE(savedAsStored(keychain, "value", key));
  EXPECT_EQ(log.messages(), QStringList{QStringLiteral("✗ 保存失败: ") + key});
}

}  // namespace
