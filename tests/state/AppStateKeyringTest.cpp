#include "AppStateTestBed.h"

#include <QCoreApplication>

#include <utility>

namespace {

using AppStateKeyring = AppStateTestBed;

// A keyring whose stored values come in only when the test says so, and which confirms no
// removal.
class SlowKeyringStore : public MemoryCredentialStore {
 public:
  using MemoryCredentialStore::flush;

  std::optional<QString> read(const QString& account) override {
    return loaded_ && !hidden_ ? MemoryCredentialStore::read(account) : std::nullopt;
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

  void whenAnsweredLate(QObject*, std::function<void()> ready) override {
    if (gaveUp_) waitingLate_.append(std::move(ready));
  }

  void finishLoading() {
    loaded_ = true;
    for (const auto& ready : std::exchange(waiting_, {})) ready();
  }
  // The keyring, locked, gets no answer in time: loaded without its values.
  void giveUp() {
    gaveUp_ = true;
    hidden_ = true;
    loaded_ = true;
    for (const auto& ready : std::exchange(waiting_, {})) ready();
  }
  // The user unlocks it: its values come in.
  void answerLate() {
    hidden_ = false;
    for (const auto& ready : std::exchange(waitingLate_, {})) ready();
  }

 private:
  bool loaded_ = false;
  bool gaveUp_ = false;
  bool hidden_ = false;
  QList<std::function<void()>> waiting_;
  QList<std::function<void()>> waitingLate_;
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

// The keyring is locked at launch and the user unlocks it only after the start gave up on it:
// the login window shows meanwhile, and the stored credentials sign the user in once it answers.
TEST_F(AppStateKeyring, AKeyringUnlockedAfterTheStartGaveUpSignsTheUserIn) {
  SlowKeyringStore store;
  KeychainManager keychain(store);
  keychain.save(QStringLiteral("token-late"), KeychainManager::deviceTokenKey);
  config->setDeviceId(QStringLiteral("device-1"));
  // The app's one client reads the same keyring.
  ServerlessAPIClient lateClient(*config, keychain, *settings, *diagnostics, clock);
  AppState late(*config, keychain, lateClient, *features, *settings, usageSession, clock,
                delayed.scheduler());
  late.start();
  store.giveUp();
  late.checkAuthStatus();
  runDueSteps();
  EXPECT_FALSE(late.isAuthenticated());

  store.answerLate();
  runDueSteps();
  EXPECT_TRUE(late.isAuthenticated());
  EXPECT_EQ(lateClient.cachedToken(), "token-late");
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

// No keyring answers: the sign-in holds for this run only, and the user is told once why and
// which package brings a keyring, however often they sign in.
TEST_F(AppStateKeyring, WithNoKeyringTheUserIsToldOnceWhyTheSignInIsNotKept) {
  struct NoKeyring : MemoryCredentialStore {
    void write(const QString& account, const QString& value, Completion done) override {
      MemoryCredentialStore::write(account, value, {});
      if (done) done(Outcome::memoryOnly);
    }
  } store;
  KeychainManager keychain(store);
  AppState state(*config, keychain, *client, *features, *settings, usageSession, clock,
                 [](std::chrono::milliseconds, std::function<void()>) {});
  const OAuthData data{QStringLiteral("device-1"),
                       QStringLiteral("token-1"),
                       QStringLiteral("on_1"),
                       QStringLiteral("小王"),
                       std::nullopt,
                       std::nullopt};
  int told = 0;
  QObject::connect(&state, &AppState::bubbleMessageChanged, [&] {
    if (state.bubbleMessage() == AppState::credentialsNotKeptText()) ++told;
  });
  AppState::storeSignIn(data, *config, keychain, *client, &state);
  ASSERT_TRUE(waitUntil([&] { return told == 1; }));
  EXPECT_TRUE(AppState::credentialsNotKeptText().contains("gnome-keyring"));
  EXPECT_EQ(state.bubbleColor(), BubbleColor::warning);
  EXPECT_EQ(keychain.deviceToken(), "token-1");  // in memory for the run
  state.setBubbleMessage(std::nullopt);
  AppState::storeSignIn(data, *config, keychain, *client, &state);
  QCoreApplication::processEvents();
  EXPECT_EQ(told, 1);
}

}  // namespace
