#include "AppStateTestBed.h"

#include <utility>

namespace {

using AppStateKeyring = AppStateTestBed;

// A keyring whose stored values come in only when the test says so, and which confirms no
// removal.
class SlowKeyringStore : public MemoryCredentialStore {
 public:
  using MemoryCredentialStore::flush;

  std::optional<QString> read(const QString& account) override {
    return loaded_ ? MemoryCredentialStore::read(account) : std::nullopt;
  }
  void remove(const QString& account, Completion done) override {
    MemoryCredentialStore::remove(account, {});
    done(Outcome::memoryOnly);
  }
  bool isLoaded() const override { return loaded_; }
  void whenLoaded(QObject*, std::function<void()> ready) override {
    if (loaded_)
      ready();
    else
      waiting_.append(std::move(ready));
  }
  void flush(std::chrono::milliseconds, QObject*, std::function<void(bool)> done) override {
    done(false);
  }

  void finishLoading() {
    loaded_ = true;
    for (const auto& ready : std::exchange(waiting_, {})) ready();
  }

 private:
  bool loaded_ = false;
  QList<std::function<void()>> waiting_;
};

TEST_F(AppStateKeyring, StartDecidesTheSignInOnceTheKeyringsValuesAreIn) {
  SlowKeyringStore store;
  KeychainManager keychain(store);
  keychain.save(QStringLiteral("token-late"), KeychainManager::deviceTokenKey);
  config->setDeviceId(QStringLiteral("device-1"));
  client->setCachedToken(std::nullopt);
  AppState late(*config, keychain, *client, *features, *settings, usageSession, clock,
                [](std::chrono::milliseconds, std::function<void()>) {});
  late.start();
  EXPECT_FALSE(late.isAuthenticated());
  store.finishLoading();
  EXPECT_TRUE(late.isAuthenticated());
  EXPECT_EQ(client->cachedToken(), "token-late");
}

TEST_F(AppStateKeyring, ASignOutTheKeyringDidNotConfirmIsNotReportedAsDone) {
  SlowKeyringStore store;
  store.finishLoading();
  KeychainManager keychain(store);
  keychain.save(QStringLiteral("token-1"), KeychainManager::deviceTokenKey);
  AppState signedIn(*config, keychain, *client, *features, *settings, usageSession, clock,
                    [](std::chrono::milliseconds, std::function<void()>) {});
  signedIn.start();
  signedIn.logout();
  EXPECT_FALSE(keychain.deviceToken());
  EXPECT_TRUE(log.taggedMessages().contains("CredStore: ✗ 删除失败: device_token"));
  EXPECT_FALSE(log.taggedMessages().contains("CredStore: ✓ 已清除所有凭证"));
}

}  // namespace
