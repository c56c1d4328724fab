#include "AppStateTestBed.h"

#include "platform/SharedNetworkSession.h"
#include "support/TestEnvironment.h"

#include <QJsonObject>
#include <QNetworkReply>
#include <QUrlQuery>

namespace {

using namespace std::chrono_literals;

OAuthData signedInAsNewUser() {
  return OAuthData{QStringLiteral("device-new"),
                   QStringLiteral("token-new"),
                   QStringLiteral("on_new"),
                   QStringLiteral("小王"),
                   std::nullopt,
                   QStringLiteral("新团队")};
}

// Answers of the previous tenant or user that arrive after a sign-out or a tenant switch.
class AppStateStaleReplies : public AppStateTestBed {
 protected:
  // How the identity changes while the answer is on its way.
  struct Change {
    const char* name;
    std::function<void(AppState&)> run;
  };
  const QList<Change> changes = {
      {"tenant switch",
       [](AppState& s) { s.switchTenant(QStringLiteral("new"), QStringLiteral("New Co")); }},
      {"sign-out", [](AppState& s) { s.logout(); }},
  };

  // A state of its own for each change, signed in to tenant "old".
  void signedInToOldTenant() {
    makeState();
    calls.clear();
    recordNeighbours();
    storeSignedIn(QStringLiteral("token-1"), QStringLiteral("old"));
    config->setTenantName(std::nullopt);
    settings->remove(FeatureConfigService::cacheKey(QStringLiteral("old")));
    client->setCachedToken(QStringLiteral("token-1"));
    state->setIsAuthenticated(true);
  }

  // Counts the replies that `session` finished for this test's requests whose path or action
  // is `name`; the reply's own completion has run once the count moved.
  void countAnswers(QNetworkAccessManager& session, const QString& name) {
    answers = 0;
    watch_ = std::make_unique<QObject>();
    QObject::connect(&session, &QNetworkAccessManager::finished, watch_.get(),
                     [this, name, port = QUrl(fake.baseURL()).port()](QNetworkReply* reply) {
                       const QUrl url = reply->url();
                       if (url.port() == port &&
                           (url.path().endsWith(name) ||
                            QUrlQuery(url).queryItemValue(QStringLiteral("action")) == name))
                         ++answers;
                     });
  }

  int answers = 0;

 private:
  std::unique_ptr<QObject> watch_;
};

TEST_F(AppStateStaleReplies, TenantNameOfThePreviousTenantIsDropped) {
  for (const Change& change : changes) {
    signedInToOldTenant();
    fake.onAction("tenant_info",
                  FakeReply::envelope(QJsonObject{{"tenant_name", "Old Co"}}).withDelay(300ms));
    countAnswers(sharedNetworkSession(), QStringLiteral("tenant_info"));
    const qsizetype asked = requestCount(QStringLiteral("tenant_info"));
    state->checkAuthStatus();
    runDueSteps();
    ASSERT_TRUE(fake.waitForAction("tenant_info", asked + 1)) << change.name;
    change.run(*state);
    const std::optional<QString> name = state->tenantName();
    ASSERT_TRUE(settle([&] { return answers == 1; })) << change.name;
    EXPECT_EQ(state->tenantName(), name) << change.name;
    EXPECT_EQ(config->tenantName(), name) << change.name;
  }
}

TEST_F(AppStateStaleReplies, FeatureFlagsOfThePreviousTenantAreDropped) {
  fake.on("GET", "/client/feature-config", [](const RecordedRequest& request) {
    const bool old = request.query.queryItemValue(QStringLiteral("tenant_id")) == "old";
    FakeReply reply = FakeReply::envelope(QJsonObject{{"tab_canvas", old}});
    return old ? reply.withDelay(300ms) : reply;
  });
  for (const Change& change : changes) {
    signedInToOldTenant();
    countAnswers(usageSession, QStringLiteral("/client/feature-config"));
    const qsizetype asked = fake.requests().size();
    state->loadFeatureConfig();
    ASSERT_TRUE(fake.waitForRequests(asked + 1)) << change.name;
    change.run(*state);
    // A switch loads the new tenant's flags as well.
    const int expectedAnswers = config->tenantCode() ? 2 : 1;
    ASSERT_TRUE(settle([&] { return answers == expectedAnswers; })) << change.name;
    EXPECT_FALSE(state->featureConfig().features.value(QStringLiteral("tab_canvas")))
        << change.name;
  }
}

TEST_F(AppStateStaleReplies, AuthorisationResultIsVoidAfterASignOutOrSwitchInItsSecond) {
  const QString voided = QStringLiteral("AppState: 授权结果作废：期间已退出登录或切换团队");
  for (const Change& change : changes) {
    signedInToOldTenant();
    const qsizetype voidedBefore = log.taggedMessages().count(voided);
    state->handleOAuthResult(signedInAsNewUser());
    runDueSteps();
    change.run(*state);
    advance(5s);
    EXPECT_NE(keychain.deviceToken(), QStringLiteral("token-new")) << change.name;
    EXPECT_NE(config->userUnionId(), QStringLiteral("on_new")) << change.name;
    EXPECT_NE(client->cachedToken(), QStringLiteral("token-new")) << change.name;
    EXPECT_FALSE(calls.contains("activateApp")) << change.name;
    EXPECT_EQ(log.taggedMessages().count(voided), voidedBefore + 1) << change.name;
  }
}

}  // namespace
