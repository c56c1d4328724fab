#include "support/KeyringRig.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

QString configFile(const KeyringRig& rig) {
  return rig.home() + "/.corvan_client/config.json";
}

void writeConfig(const KeyringRig& rig, const QJsonObject& json) {
  QDir().mkpath(rig.home() + "/.corvan_client");
  QFile file(configFile(rig));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QJsonDocument(json).toJson());
}

QJsonObject savedConfig(const KeyringRig& rig) {
  QFile file(configFile(rig));
  return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                        : QJsonObject();
}

// A run of the app's store and KeychainManager, with the store's notice going to app.log.
std::unique_ptr<LineProcess> openKeychain(const KeyringRig& rig, int timeoutMs) {
  auto run = rig.run();
  if (!run || !run->ask(QStringLiteral("store %1 applog").arg(timeoutMs), "ready") ||
      !run->ask("keychain", "ready"))
    return nullptr;
  return run;
}

class KeychainManagerOnWallet : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig.isReady()) << "dbus-daemon is needed (package dbus)"; }

  // The wallet started with `walletFlags`, then a run as openKeychain makes it.
  std::unique_ptr<LineProcess> openOnWallet(const QStringList& walletFlags, int timeoutMs) {
    return rig.startWallet(walletFlags) ? openKeychain(rig, timeoutMs) : nullptr;
  }

  KeyringRig rig;
};

// The only lasting copy of an old token is config.json's until the keyring confirms it holds
// the token: when it refuses the write, and when it does not answer in time, the copy stays.
TEST(ConfigManagerOnWallet, AnOldTokenCopyLeavesConfigJsonOnlyOnceTheKeyringHoldsTheToken) {
  const struct {
    const char* name;
    QStringList walletFlags;
    const char* afterLoading;  // a command for the wallet once the store has loaded
    bool copyLeaves;
    // Short only where the keyring is meant to miss it: a busy machine answers late.
    int timeoutMs;
  } cases[] = {
      {"accepting", {}, nullptr, true, 10000},
      {"refusing the write", {}, "refuse", false, 10000},
      {"locked past the time limit", {"--locked"}, nullptr, false, 300},
  };
  for (const auto& c : cases) {
    KeyringRig rig;
    ASSERT_TRUE(rig.isReady()) << c.name;
    writeConfig(rig, {{"device_id", "d"}, {"device_token_backup", "old-token"}});
    ASSERT_TRUE(rig.startWallet(c.walletFlags)) << c.name;
    const auto run = openKeychain(rig, c.timeoutMs);
    ASSERT_TRUE(run) << c.name;
    ASSERT_TRUE(run->ask("loaded", "loaded")) << c.name;
    if (c.afterLoading) {
      ASSERT_TRUE(rig.tellWallet(c.afterLoading)) << c.name;
    }
    EXPECT_TRUE(run->ask("config", "config ")) << c.name;
    run->ask("flush 2000", "flush ");

    const auto copyLeft = [&] { return !savedConfig(rig).contains("device_token_backup"); };
    if (c.copyLeaves) {
      EXPECT_TRUE(waitUntil(copyLeft)) << c.name;
      EXPECT_EQ(savedConfig(rig), (QJsonObject{{"device_id", "d"}})) << c.name;
      EXPECT_EQ(rig.walletEntries().value("VeltoTest/velto.device_token"), "old-token");
    } else {
      if (c.walletFlags.contains("--locked")) {
        ASSERT_TRUE(rig.tellWallet("unlock"));
      }
      EXPECT_TRUE(run->finish()) << c.name;
      EXPECT_EQ(savedConfig(rig).value("device_token_backup"), "old-token") << c.name;
      EXPECT_FALSE(rig.walletEntries().contains("VeltoTest/velto.device_token")) << c.name;
    }
  }
}

TEST_F(KeychainManagerOnWallet, AValueKeptInMemoryOnlyIsLoggedAsAFailureAndTheKeyringOnce) {
  const auto run = openOnWallet({"--refusing"}, 5000);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->ask("save device_token secret-token", "save "), "save device_token false");
  EXPECT_EQ(run->ask("save device_id secret-device", "save "), "save device_id false");
  EXPECT_TRUE(run->finish());

  const QStringList messages = rig.loggedMessages("CredStore");
  EXPECT_TRUE(messages.contains("✗ 保存失败: device_token"));
  EXPECT_TRUE(messages.contains("✗ 保存失败: device_id"));
  EXPECT_TRUE(messages.filter("✓ 保存").isEmpty());
  EXPECT_EQ(messages.filter(QRegularExpression("^Secret Service unavailable")).size(), 1);
  QFile log(rig.home() + "/.local/state/Corvana/app.log");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_FALSE(log.readAll().contains("secret-"));
}

TEST_F(KeychainManagerOnWallet, ASaveIsLoggedAsStoredOnlyOnceTheKeyringConfirmedIt) {
  const auto run = openOnWallet({"--locked"}, 300);
  ASSERT_TRUE(run);
  run->send("save device_token new-token");
  ASSERT_TRUE(rig.wallet().next("call open"));
  EXPECT_TRUE(rig.loggedMessages("CredStore").filter("保存").isEmpty());
  ASSERT_TRUE(rig.tellWallet("unlock"));
  EXPECT_EQ(run->next("save "), "save device_token true");
  EXPECT_TRUE(rig.loggedMessages("CredStore").contains("✓ 保存: device_token"));
}

// A keyring locked at launch answers only once the user unlocks it, long after the store gave up
// waiting: what it holds then still comes in, and whoever waits for it learns so.
TEST_F(KeychainManagerOnWallet, AKeyringUnlockedAfterTheTimeLimitStillBringsTheStoredIdentity) {
  rig.seedWallet({{"VeltoTest/velto.device_token", "token-a"},
                  {"VeltoTest/velto.device_id", "device-a"},
                  {"VeltoTest/velto.user_union_id", "union-a"}});
  writeConfig(rig, {{"tenant_code", "acme"}});
  const auto run = openOnWallet({"--locked"}, 300);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->ask("config", "config "), "config - -");
  ASSERT_TRUE(run->ask("answered", "waiting"));
  ASSERT_TRUE(rig.tellWallet("unlock"));
  EXPECT_EQ(run->next("answered "), "answered device-a token-a");
}

// Signing in stores three credentials; a locked keyring asks the user to unlock it once for all
// of them, whether they unlock it or dismiss the prompt.
TEST_F(KeychainManagerOnWallet, SigningInAsksALockedKeyringOnce) {
  const struct {
    const char* answer;
    const char* outcome;
    qsizetype entries;
  } cases[] = {{"unlock", "save-all true", 3}, {"cancel", "save-all false", 0}};
  for (const auto& c : cases) {
    KeyringRig rig;
    ASSERT_TRUE(rig.isReady()) << c.answer;
    ASSERT_TRUE(rig.startWallet()) << c.answer;
    const auto run = openKeychain(rig, 5000);
    ASSERT_TRUE(run) << c.answer;
    ASSERT_TRUE(run->ask("loaded", "loaded")) << c.answer;
    ASSERT_TRUE(rig.tellWallet("lock")) << c.answer;
    run->send("save-all device_token token-b device_id device-b user_union_id union-b");
    ASSERT_TRUE(rig.wallet().next("call prompt")) << c.answer;
    ASSERT_TRUE(rig.tellWallet(c.answer)) << c.answer;
    EXPECT_EQ(run->next("save-all "), c.outcome) << c.answer;
    EXPECT_EQ(rig.wallet().lines().filter("call prompt").size(), 1) << c.answer;
    EXPECT_EQ(rig.walletEntries().size(), c.entries) << c.answer;
    EXPECT_EQ(rig.loggedMessages("CredStore").filter("保存").size(), 3) << c.answer;
  }
}

// A user signs out while the keyring is locked and quits before it answers: the next start
// must not sign them in again from what the keyring still holds.
TEST_F(KeychainManagerOnWallet, ASignOutTheKeyringMissedIsFinishedAtTheNextStart) {
  rig.seedWallet({{"VeltoTest/velto.device_token", "token-a"},
                  {"VeltoTest/velto.device_id", "device-a"},
                  {"VeltoTest/velto.user_union_id", "union-a"}});
  writeConfig(rig, {{"tenant_code", "acme"}});
  {
    const auto run = openOnWallet({"--locked"}, 300);
    ASSERT_TRUE(run);
    for (const char* key : {"device_token", "device_id", "user_union_id"})
      run->send(QStringLiteral("forget ") + key);
    EXPECT_EQ(run->ask("quit 300", "flush "), "flush false");
    EXPECT_TRUE(run->finish());
  }
  EXPECT_EQ(rig.walletEntries().size(), 3);

  ASSERT_TRUE(rig.tellWallet("unlock"));
  const auto next = openKeychain(rig, 5000);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->ask("config", "config "), "config - -");
  EXPECT_EQ(next->ask("flush 5000", "flush "), "flush true");
  EXPECT_TRUE(rig.walletEntries().isEmpty());
}

}  // namespace
