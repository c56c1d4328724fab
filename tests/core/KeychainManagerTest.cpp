#include "core/KeychainManager.h"

#include "LoggedLines.h"
#include "platform/MemoryCredentialStore.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

using velto::test::loggedLines;
using velto::test::loggedMessages;
using velto::test::rawLogText;

QString uniqueKey(const char* name) {
  return QString::fromLatin1(name) + QLatin1Char('_') +
         QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A store that keeps nothing lasting, as a locked keyring does.
class RefusingStore : public CredentialStore {
 public:
  std::optional<QString> read(const QString&) override { return std::nullopt; }
  void write(const QString&, const QString&, Completion done) override {
    done(Outcome::MemoryOnly);
  }
  void remove(const QString&, Completion done) override { done(Outcome::MemoryOnly); }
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
  EXPECT_TRUE(savedAsStored(keychain, "first", "device_token"));
  EXPECT_TRUE(savedAsStored(keychain, "second", "device_token"));
  EXPECT_EQ(keychain.deviceToken(), QString("second"));
  EXPECT_EQ(store.read("velto.device_token"), QString("second"));
  EXPECT_FALSE(store.read("device_token"));
}

TEST(KeychainManager, AnEmptyValueIsStoredNotDeleted) {
  MemoryCredentialStore store;
  KeychainManager keychain(store);
  keychain.save("", "user_union_id");
  EXPECT_EQ(keychain.userUnionId(), QString(""));
}

TEST(KeychainManager, SignOutLeavesNothing) {
  MemoryCredentialStore store;
  KeychainManager keychain(store);
  keychain.save("token", "device_token");
  keychain.save("device", "device_id");
  keychain.save("union", "user_union_id");
  for (const char* key : {"device_token", "device_id", "user_union_id"}) {
    std::optional<bool> removed;
    keychain.remove(key, [&](bool outcome) { removed = outcome; });
    EXPECT_EQ(removed, true) << key;
  }
  EXPECT_FALSE(keychain.deviceToken());
  EXPECT_FALSE(keychain.deviceId());
  EXPECT_FALSE(keychain.userUnionId());
}

TEST(KeychainManager, RemovingAMissingKeySucceedsAndLogsTheKey) {
  MemoryCredentialStore store;
  KeychainManager keychain(store);
  const QString key = uniqueKey("never_saved");
  keychain.remove(key);
  EXPECT_TRUE(loggedMessages("CredStore").contains(QStringLiteral("✓ 删除: ") + key));
}

TEST(KeychainManager, LogLinesNameTheKeyNeverTheValue) {
  MemoryCredentialStore store;
  KeychainManager keychain(store);
  const QString key = uniqueKey("device_token");
  const QString secret = QUuid::createUuid().toString(QUuid::Id128);
  keychain.save(secret, key);

  bool found = false;
  for (const QJsonObject& line : loggedLines("CredStore")) {
    if (line.value("message").toString() != QStringLiteral("✓ 保存: ") + key) continue;
    found = true;
    EXPECT_EQ(line.value("level").toString(), "info");
  }
  EXPECT_TRUE(found);
  EXPECT_FALSE(rawLogText().contains(secret.toUtf8()));
}

TEST(KeychainManager, AStoreThatRefusesIsReportedAsAFailure) {
  RefusingStore store;
  KeychainManager keychain(store);
  const QString key = uniqueKey("refused");
  EXPECT_FALSE(savedAsStored(keychain, "value", key));
  const QStringList messages = loggedMessages("CredStore");
  EXPECT_FALSE(messages.contains(QStringLiteral("✓ 保存: ") + key));
  EXPECT_TRUE(messages.contains(QStringLiteral("✗ 保存失败: ") + key));
}

}  // namespace
