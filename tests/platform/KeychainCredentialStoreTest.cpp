#include "platform/KeychainCredentialStore.h"
#include "platform/MemoryCredentialStore.h"
#include "support/KeyringRig.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Outcome = CredentialStore::Outcome;

const QString kToken = QStringLiteral("velto.device_token");
const QString kDeviceId = QStringLiteral("velto.device_id");

QJsonObject walletHolding(const QString& account, const QString& value) {
  return {{QStringLiteral("VeltoTest/") + account, value}};
}

// What the run answers to `command` (read, read-elsewhere, await) of `account`: the value, or
// "-" for none.
QString valueRead(LineProcess& run, const QString& command, const QString& account) {
  const QString prefix = QStringLiteral("read ") + account + QLatin1Char(' ');
  return run.ask(command + QLatin1Char(' ') + account, prefix).value_or(prefix).mid(prefix.size());
}

TEST(MemoryCredentialStore, ReadsWhatWasWrittenUntilRemovedAndCallsItStored) {
  MemoryCredentialStore store;
  QList<Outcome> outcomes;
  const auto record = [&](Outcome outcome) { outcomes.append(outcome); };
  EXPECT_FALSE(store.read("device_token"));
  store.write("device_token", "t1", record);
  EXPECT_EQ(store.read("device_token"), QString("t1"));
  store.remove("device_token", record);
  store.remove("device_token", record);
  EXPECT_FALSE(store.read("device_token"));
  EXPECT_EQ(outcomes, QList<Outcome>(3, Outcome::stored));
  EXPECT_TRUE(store.isLoaded());
  EXPECT_TRUE(store.flush(std::chrono::milliseconds(0)));
}

// With no session bus there is no Secret Service: the store says so once and keeps working
// from memory, reporting every change as memory-only, rather than fail or write a plain file.
TEST(KeychainCredentialStore, WithoutSecretServiceKeepsValuesInMemory) {
  const QByteArray old = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velto-test-bus");
  QTemporaryDir scratch;
  QMutex noticesMutex;
  QStringList notices;
  {
    KeychainCredentialStore store(
        "VeltoTest", std::chrono::seconds(2),
        [&](const QString& notice) {
          QMutexLocker lock(&noticesMutex);
          notices.append(notice);
        },
        scratch.filePath("removals.json"));
    EXPECT_FALSE(store.read("device_token"));
    ASSERT_TRUE(waitUntil([&] { return store.isLoaded(); }));
    EXPECT_FALSE(store.read("device_token"));
    EXPECT_FALSE(store.isBackendAvailable());

    QList<Outcome> outcomes;
    const auto record = [&](Outcome outcome) { outcomes.append(outcome); };
    store.write("device_token", "secret", record);
    EXPECT_EQ(store.read("device_token"), QString("secret"));
    store.remove("device_token", record);
    EXPECT_FALSE(store.read("device_token"));
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes, QList<Outcome>(2, Outcome::memoryOnly));
    EXPECT_FALSE(store.flush(std::chrono::seconds(1)));
  }
  qputenv("DBUS_SESSION_BUS_ADDRESS", old);
  QMutexLocker lock(&noticesMutex);
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices.first().startsWith("Secret Service unavailable"));
  QFile removals(scratch.filePath("removals.json"));
  ASSERT_TRUE(removals.open(QIODevice::ReadOnly));
  const QByteArray listed = removals.readAll();
  EXPECT_TRUE(listed.contains("device_token"));
  EXPECT_FALSE(listed.contains("secret"));
}

// Runs of the store, as separate processes, against a fake wallet on a private bus.
class KeychainOnWallet : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig.isReady()) << "dbus-daemon is needed (package dbus)"; }

  // A new run with its store made, time limit `timeoutMs`.
  std::unique_ptr<LineProcess> openStore(int timeoutMs) {
    auto run = rig.run();
    if (run && !run->ask(QStringLiteral("store %1").arg(timeoutMs), "ready")) run.reset();
    return run;
  }

  // The wallet, holding token-a, started with `walletFlags`; then a run as openStore makes it.
  std::unique_ptr<LineProcess> openStoreOnWallet(const QStringList& walletFlags, int timeoutMs) {
    rig.seedWallet(walletHolding(kToken, "token-a"));
    return rig.startWallet(walletFlags) ? openStore(timeoutMs) : nullptr;
  }

  // A run that removes token-a while the wallet is locked, then asks `flushCommand` for
  // 300 ms, which must answer that the removal did not arrive.
  std::unique_ptr<LineProcess> removeWhileLocked(const QString& flushCommand) {
    auto run = openStoreOnWallet({"--locked"}, 300);
    if (!run) return nullptr;
    run->send("remove " + kToken);
    if (run->ask(flushCommand + " 300", "flush ") != QString("flush false")) return nullptr;
    return run;
  }

  bool removalsArePending() const {
    return QFile::exists(rig.home() + "/.corvan_client/pending_credential_removals.json");
  }

  KeyringRig rig;
};

TEST_F(KeychainOnWallet, ReadsOnTheMainThreadNeverWaitForTheKeyring) {
  // A time limit far beyond the test's own: a read that waited for the locked wallet would
  // not answer in time.
  const auto run = openStoreOnWallet({"--locked"}, 600'000);
  ASSERT_TRUE(run);
  run->send("preload " + kToken);
  EXPECT_EQ(valueRead(*run, "read", kToken), "-");
  ASSERT_TRUE(rig.wallet().next("call open"));
  ASSERT_TRUE(rig.tellWallet("unlock"));
  EXPECT_TRUE(run->ask("loaded", "loaded"));
  EXPECT_EQ(valueRead(*run, "read", kToken), "token-a");
}

TEST_F(KeychainOnWallet, AWorkerReadWaitsForTheAnswerWithinTheTimeLimit) {
  const auto run = openStoreOnWallet({}, 5'000);
  ASSERT_TRUE(run);
  EXPECT_EQ(valueRead(*run, "read-elsewhere", kToken), "token-a");
}

// The wallet stays locked past the store's time limit and is unlocked later in the run.
TEST_F(KeychainOnWallet, AfterASlowAnswerALateReadFillsTheCacheAndWritesStillReachTheKeyring) {
  const auto run = openStoreOnWallet({"--locked"}, 300);
  ASSERT_TRUE(run);
  run->send("preload " + kToken);
  ASSERT_TRUE(run->ask("loaded", "loaded"));  // given up after 300 ms
  EXPECT_EQ(run->lines().filter("notice Secret Service unavailable").size(), 1);
  EXPECT_EQ(valueRead(*run, "read-elsewhere", kToken), "-");
  run->send("write " + kDeviceId + " device-b");

  ASSERT_TRUE(rig.tellWallet("unlock"));
  EXPECT_EQ(valueRead(*run, "await", kToken), "token-a");
  EXPECT_EQ(run->next("write "), "write " + kDeviceId + " stored");
  EXPECT_EQ(rig.walletEntries().value("VeltoTest/" + kDeviceId).toString(), "device-b");
  EXPECT_EQ(run->ask("flush 5000", "flush "), "flush true");
}

TEST(KeychainCredentialStore, ChangesAreStoredOnlyWhenTheKeyringConfirmsThem) {
  const struct {
    QStringList walletFlags;
    QString outcome;
    bool walletHoldsIt;
  } cases[] = {
      {{}, "stored", true},
      {{"--refusing"}, "memory-only", false},
  };
  for (const auto& c : cases) {
    KeyringRig rig;
    ASSERT_TRUE(rig.isReady());
    ASSERT_TRUE(rig.startWallet(c.walletFlags));
    auto run = rig.run();
    ASSERT_TRUE(run && run->ask("store 5000", "ready"));
    EXPECT_EQ(run->ask("write " + kToken + " token-b", "write "),
              "write " + kToken + " " + c.outcome);
    EXPECT_EQ(rig.walletEntries().contains("VeltoTest/" + kToken), c.walletHoldsIt);
    // Memory-only or not, the run goes on with the value.
    EXPECT_EQ(valueRead(*run, "read", kToken), "token-b");
    EXPECT_EQ(run->ask("remove " + kToken, "remove "), "remove " + kToken + " " + c.outcome);
    EXPECT_EQ(run->ask("flush 5000", "flush "),
              c.walletHoldsIt ? QString("flush true") : QString("flush false"));
    EXPECT_EQ(run->lines().filter("notice ").size(), c.walletHoldsIt ? 0 : 1);
  }
}

TEST_F(KeychainOnWallet, AWriteRightBeforeQuitReachesTheNextRun) {
  {
    const auto run = openStoreOnWallet({}, 5'000);
    ASSERT_TRUE(run);
    run->send("write " + kToken + " token-b");
    EXPECT_EQ(run->ask("quit 2000", "flush "), "flush true");
    EXPECT_TRUE(run->finish());
  }
  const auto next = openStore(5'000);
  ASSERT_TRUE(next);
  EXPECT_EQ(valueRead(*next, "read-elsewhere", kToken), "token-b");
}

// A sign-out while the wallet is locked: the removal cannot reach it before the app quits.
TEST_F(KeychainOnWallet, ARemovalTheKeyringMissedIsMadeAtTheNextStart) {
  {
    const auto run = removeWhileLocked("quit");
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->finish());
    EXPECT_TRUE(removalsArePending());
  }
  // The wallet, still locked, unlocks only after the next start's store asked it: meanwhile
  // the account already reads as removed.
  const auto next = openStore(300);
  ASSERT_TRUE(next);
  next->send("preload " + kToken);
  EXPECT_EQ(valueRead(*next, "read-elsewhere", kToken), "-");
  ASSERT_TRUE(rig.tellWallet("unlock"));
  EXPECT_EQ(next->ask("flush 5000", "flush "), "flush true");
  EXPECT_FALSE(rig.walletEntries().contains("VeltoTest/" + kToken));
  EXPECT_FALSE(removalsArePending());
  EXPECT_EQ(valueRead(*next, "read", kToken), "-");
}

TEST_F(KeychainOnWallet, ARemovalConfirmedLateInTheRunIsNotMadeAgain) {
  const auto run = removeWhileLocked("flush-later");
  ASSERT_TRUE(run);
  ASSERT_TRUE(rig.tellWallet("unlock"));
  EXPECT_EQ(run->next("remove "), "remove " + kToken + " stored");
  EXPECT_EQ(run->ask("flush-later 5000", "flush "), "flush true");
  EXPECT_FALSE(rig.walletEntries().contains("VeltoTest/" + kToken));
  EXPECT_FALSE(removalsArePending());
}

// The first store's jobs ran on the worker thread that QtKeychain's executor is bound to.
TEST_F(KeychainOnWallet, ASecondStoreInOneProcessKeepsWorking) {
  const auto run = openStoreOnWallet({}, 5'000);
  ASSERT_TRUE(run);
  EXPECT_EQ(valueRead(*run, "read-elsewhere", kToken), "token-a");
  EXPECT_TRUE(run->ask("drop", "dropped"));
  ASSERT_TRUE(run->ask("store 5000", "ready"));
  EXPECT_EQ(valueRead(*run, "read-elsewhere", kToken), "token-a");
  EXPECT_EQ(run->ask("write " + kDeviceId + " device-b", "write "),
            "write " + kDeviceId + " stored");
  EXPECT_EQ(run->ask("remove " + kToken, "remove "), "remove " + kToken + " stored");
  EXPECT_EQ(rig.walletEntries(), walletHolding(kDeviceId, "device-b"));
}

}  // namespace
