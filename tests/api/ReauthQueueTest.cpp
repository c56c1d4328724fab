#include "ClientTestBed.h"

#include "support/TestEnvironment.h"

#include <thread>

using namespace std::chrono_literals;

namespace {

class ReauthQueue : public ClientTestBed {
 protected:
  void SetUp() override {
    ClientTestBed::SetUp();
    client->reauthHandler = [this] { ++authorisations; };
  }

  // Queues a request that records whether it ran again or failed.
  void enqueue(const QString& name) {
    client->enqueueForReauth(
        client->currentIdentity(), [this, name] { outcomes.append(name + ":replayed"); },
        [this, name] { outcomes.append(name + ":failed"); });
  }

  // A signed-in user with one route that keeps refusing and one that answers; the refused
  // route's first request waits for its authorisation.
  void startStuckBesideFine() {
    signIn(QStringLiteral("t"), QStringLiteral("union-1"), QStringLiteral("acme"));
    client->reauthGaveUp = [this] { ++gaveUp; };
    fake.onAction(QStringLiteral("stuck"), FakeReply::unauthorized());
    fake.onAction(QStringLiteral("fine"), FakeReply::envelope());
    post(QStringLiteral("stuck"));
    ASSERT_TRUE(waitUntil([&] { return client->pendingRequestCount() == 1; }));
  }

  long answered(const char* action) const {
    return std::ranges::count_if(
        results, [&](const auto& result) { return result.first == QLatin1String(action); });
  }

  int authorisations = 0;
  int gaveUp = 0;
  QStringList outcomes;
};

TEST_F(ReauthQueue, ActionPostsThatMeet401WaitForTheNextSignInAndRunWithTheNewToken) {
  signIn(QStringLiteral("old-token"), QStringLiteral("union-1"), QStringLiteral("acme"));
  const QStringList actions = {QStringLiteral("first"), QStringLiteral("second"),
                               QStringLiteral("third")};
  for (const QString& action : actions)
    fake.onAction(
        action, {FakeReply::unauthorized(), FakeReply::envelope(QJsonObject{{"action", action}})});
  const LogCapture log("Serverless");
  for (const QString& action : actions) post(action);
  ASSERT_TRUE(waitUntil([&] { return client->pendingRequestCount() == 3; }));
  EXPECT_TRUE(results.isEmpty());
  EXPECT_EQ(log.messages(), QStringList{QStringLiteral(
                                "⚠️ 检测到 401，触发重新授权，挂起 1 个请求")});
  EXPECT_EQ(authorisations, 1);

  keychain.save(QStringLiteral("new-token"), KeychainManager::deviceTokenKey);
  client->reloadTokenAndReplay();
  ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));
  for (const auto& [action, data] : results) EXPECT_EQ(data, (QJsonObject{{"action", action}}));
  for (const QString& action : actions) {
    const QList<RecordedRequest> sent = fake.requestsFor(action);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer old-token");
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer new-token");
    EXPECT_EQ(sent[1].header("X-Device-Token"), "new-token");
  }
  EXPECT_EQ(log.messages().value(1), QStringLiteral("重新授权成功，重放 3 个挂起请求"));
  EXPECT_EQ(authorisations, 1);
}

TEST_F(ReauthQueue, ReplayRunsInQueueOrder) {
  signIn(QStringLiteral("t"), QStringLiteral("union-1"), QStringLiteral("acme"));
  for (const char* name : {"a", "b", "c", "d"}) enqueue(QString::fromLatin1(name));
  client->reloadTokenAndReplay();
  ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 4; }));
  EXPECT_EQ(outcomes, QStringList({"a:replayed", "b:replayed", "c:replayed", "d:replayed"}));
}

TEST_F(ReauthQueue, ReloadWithNothingQueuedOnlyReadsTheToken) {
  const LogCapture log("Serverless");
  keychain.save(QStringLiteral("stored"), KeychainManager::deviceTokenKey);
  client->reloadTokenAndReplay();
  EXPECT_EQ(client->cachedToken(), QStringLiteral("stored"));
  keychain.remove(KeychainManager::deviceTokenKey);
  client->reloadTokenAndReplay();
  EXPECT_EQ(client->cachedToken(), std::nullopt);
  EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(ReauthQueue, SignOutFailsTheWaitingPostsInsteadOfReplayingThem) {
  signIn(QStringLiteral("token-a"), QStringLiteral("union-a"), QStringLiteral("acme"));
  fake.onAction(QStringLiteral("reminder_delete"), FakeReply::unauthorized());
  post(QStringLiteral("reminder_delete"), {{"reminder_id", 1}});
  post(QStringLiteral("reminder_delete"), {{"reminder_id", 2}});
  ASSERT_TRUE(waitUntil([&] { return client->pendingRequestCount() == 2; }));

  const LogCapture log("Serverless");
  client->failPendingForIdentityChange();
  ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
  for (const auto& result : results) EXPECT_EQ(result.second, std::nullopt);
  EXPECT_EQ(log.messages(), QStringList{QStringLiteral("身份已变更，放弃 2 个挂起请求")});

  // The next user signs in: nothing of the previous one is sent under the new token.
  signIn(QStringLiteral("token-b"), QStringLiteral("union-b"), QStringLiteral("acme"));
  client->reloadTokenAndReplay();
  fake.onAction(QStringLiteral("probe"), FakeReply::envelope());
  post(QStringLiteral("probe"));
  ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));
  EXPECT_EQ(fake.requestsFor(QStringLiteral("reminder_delete")).size(), 2);
}

TEST_F(ReauthQueue, ReplayFailsRequestsOfAnotherIdentity) {
  struct Case {
    const char* name;
    QString unionId;
    QString tenant;
    QString outcome;
  };
  const QList<Case> cases = {
      {"same user and tenant", QStringLiteral("union-a"), QStringLiteral("acme"), "q:replayed"},
      {"another user", QStringLiteral("union-b"), QStringLiteral("acme"), "q:failed"},
      {"another tenant", QStringLiteral("union-a"), QStringLiteral("other"), "q:failed"},
  };
  for (const Case& c : cases) {
    outcomes.clear();
    signIn(QStringLiteral("token-a"), QStringLiteral("union-a"), QStringLiteral("acme"));
    enqueue(QStringLiteral("q"));
    signIn(QStringLiteral("token-next"), c.unionId, c.tenant);
    client->reloadTokenAndReplay();
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 1; })) << c.name;
    EXPECT_EQ(outcomes.value(0), c.outcome) << c.name;
  }
}

TEST_F(ReauthQueue, OneReplayServesOnlyTheCurrentIdentitysRequests) {
  signIn(QStringLiteral("token-a"), QStringLiteral("union-a"), QStringLiteral("acme"));
  enqueue(QStringLiteral("acme-request"));
  // A tenant switch that did not empty the queue: the next request queues for the new tenant.
  config->setTenantCode(QStringLiteral("other"));
  enqueue(QStringLiteral("other-request"));
  const LogCapture log("Serverless");
  client->reloadTokenAndReplay();
  ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }));
  EXPECT_EQ(outcomes, QStringList({"acme-request:failed", "other-request:replayed"}));
  EXPECT_EQ(log.messages(), QStringList({QStringLiteral("重新授权成功，重放 1 个挂起请求"),
                                         QStringLiteral("身份已变更，放弃 1 个挂起请求")}));
}

TEST_F(ReauthQueue, AThrottled401GetsItsAuthorisationWhenTheIntervalEnds) {
  signIn(QStringLiteral("t"), QStringLiteral("union-1"), QStringLiteral("acme"));
  enqueue(QStringLiteral("a"));
  enqueue(QStringLiteral("b"));
  EXPECT_EQ(authorisations, 1);
  EXPECT_TRUE(scheduled.isEmpty());

  // The replay meets 401 again a minute later: no second authorisation opens yet, one is
  // scheduled for the end of the interval.
  client->reloadTokenAndReplay();
  ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }));
  const LogCapture log("Serverless");
  clock.advanceMSecs(60'000);
  enqueue(QStringLiteral("a"));
  clock.advanceMSecs(60'000);
  enqueue(QStringLiteral("b"));
  EXPECT_EQ(authorisations, 1);
  ASSERT_EQ(scheduled.size(), 1);
  EXPECT_EQ(scheduled.first().first, 120s);
  EXPECT_EQ(
      log.messages(),
      QStringList({QStringLiteral("⚠️ 检测到 401，触发重新授权，挂起 1 个请求"),
                   QStringLiteral("重新授权刚刚发起过，请求挂起，120 秒后再次发起")}));

  clock.advanceMSecs(60'000);
  scheduled.takeFirst().second();
  EXPECT_EQ(authorisations, 2);
  // Only one for this wait, however long the 401s go on.
  clock.advanceMSecs(240'000);
  enqueue(QStringLiteral("c"));
  EXPECT_EQ(authorisations, 2);
  EXPECT_TRUE(scheduled.isEmpty());

  // Every queued request is still replayed at the next sign-in.
  outcomes.clear();
  client->reloadTokenAndReplay();
  ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 3; }));
  EXPECT_EQ(outcomes, QStringList({"a:replayed", "b:replayed", "c:replayed"}));
}

TEST_F(ReauthQueue, ARequestThatKeepsMeeting401FailsAfterItsRoundsWithLongerWaits) {
  signIn(QStringLiteral("t"), QStringLiteral("union-1"), QStringLiteral("acme"));
  int gaveUp = 0;
  client->reauthGaveUp = [&] { ++gaveUp; };
  fake.onAction(QStringLiteral("stuck"), FakeReply::unauthorized());
  post(QStringLiteral("stuck"));
  ASSERT_TRUE(waitUntil([&] { return client->pendingRequestCount() == 1; }));
  EXPECT_EQ(authorisations, 1);

  // The sign-in replays it into another 401; the next round waits for the interval.
  for (const std::chrono::seconds wait : {180s}) {
    const qsizetype sent = fake.requestsFor(QStringLiteral("stuck")).size();
    client->reloadTokenAndReplay();
    ASSERT_TRUE(waitUntil([&] {
      return fake.requestsFor(QStringLiteral("stuck")).size() == sent + 1 &&
             client->pendingRequestCount() == 1;
    }));
    ASSERT_EQ(scheduled.size(), 1);
    EXPECT_EQ(scheduled.first().first, wait);
    clock.advanceMSecs(std::chrono::milliseconds(wait).count());
    scheduled.takeFirst().second();
  }
  EXPECT_EQ(authorisations, 2);

  // After those rounds the next 401 fails it, and the user is told once.
  const LogCapture log("Serverless");
  client->reloadTokenAndReplay();
  ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
  EXPECT_EQ(results.first().second, std::nullopt);
  EXPECT_EQ(client->pendingRequestCount(), 0);
  EXPECT_TRUE(
      log.messages().contains(QStringLiteral("重新授权 2 次后仍然 401，放弃 1 个挂起请求")));
  EXPECT_EQ(gaveUp, 1);
  // Another request's 401 fails at once, until a request is answered again; then another
  // route's 401 opens the authorisation (the refused route's own do not).
  post(QStringLiteral("stuck"));
  ASSERT_TRUE(waitUntil([&] { return results.size() == 2; }));
  EXPECT_EQ(authorisations, 2);
  EXPECT_TRUE(scheduled.isEmpty());
  fake.onAction(QStringLiteral("fine"), FakeReply::envelope());
  post(QStringLiteral("fine"));
  ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));
  clock.advanceMSecs(3'600'000);
  fake.onAction(QStringLiteral("also-stuck"), FakeReply::unauthorized());
  post(QStringLiteral("also-stuck"));
  ASSERT_TRUE(waitUntil([&] { return authorisations == 3; }));
  client->failPendingForIdentityChange();
}

// Another route answering between the rounds does not give the waiting request more of them:
// it fails after its two authorisations, and the user is told.
TEST_F(ReauthQueue, ARequestFailsAfterItsTwoRoundsWhileOtherRequestsAreAnswered) {
  startStuckBesideFine();
  if (HasFatalFailure()) return;
  for (const int round : {1, 2}) {
    SCOPED_TRACE(round);
    client->reloadTokenAndReplay();
    ASSERT_TRUE(waitUntil([&] {
      return fake.requestsFor(QStringLiteral("stuck")).size() == round + 1 &&
             (client->pendingRequestCount() == 1 || answered("stuck") == 1);
    }));
    post(QStringLiteral("fine"));
    ASSERT_TRUE(waitUntil([&] { return answered("fine") == round; }));
    clock.advanceMSecs(3'600'000);
    while (!scheduled.isEmpty()) scheduled.takeFirst().second();
  }
  ASSERT_EQ(answered("stuck"), 1);
  EXPECT_TRUE(results.contains(
      std::pair<QString, std::optional<QJsonObject>>{QStringLiteral("stuck"), std::nullopt}));
  EXPECT_EQ(authorisations, 2);
  EXPECT_EQ(gaveUp, 1);
  EXPECT_EQ(client->pendingRequestCount(), 0);
}

// Once a route refused its request after the rounds, new requests to it fail without opening
// the authorisation again, however often other routes answer; the route's own answer, or
// another identity, lifts that.
TEST_F(ReauthQueue, ARouteThatRefusedAfterItsRoundsOpensNoAuthorisationForNewRequests) {
  startStuckBesideFine();
  if (HasFatalFailure()) return;
  for (int round = 1; answered("stuck") == 0 && round <= 3; ++round) {
    client->reloadTokenAndReplay();
    ASSERT_TRUE(waitUntil([&] {
      return fake.requestsFor(QStringLiteral("stuck")).size() == round + 1 &&
             (client->pendingRequestCount() == 1 || answered("stuck") == 1);
    }));
    clock.advanceMSecs(3'600'000);
    while (!scheduled.isEmpty()) scheduled.takeFirst().second();
  }
  ASSERT_EQ(answered("stuck"), 1);
  ASSERT_EQ(authorisations, 2);

  // Thirty minutes of a new request to the refused route each minute, the other route answered.
  for (int minute = 1; minute <= 30; ++minute) {
    SCOPED_TRACE(minute);
    post(QStringLiteral("fine"));
    ASSERT_TRUE(waitUntil([&] { return answered("fine") == minute; }));
    clock.advanceMSecs(60'000);
    post(QStringLiteral("stuck"));
    ASSERT_TRUE(waitUntil([&] { return answered("stuck") == minute + 1; }));
    while (!scheduled.isEmpty()) scheduled.takeFirst().second();
  }
  EXPECT_EQ(authorisations, 2);
  EXPECT_EQ(client->pendingRequestCount(), 0);
  EXPECT_EQ(gaveUp, 31);

  // The route answers again: its next 401 opens an authorisation.
  fake.onAction(QStringLiteral("stuck"), FakeReply::envelope());
  post(QStringLiteral("stuck"));
  ASSERT_TRUE(waitUntil([&] { return answered("stuck") == 32; }));
  fake.onAction(QStringLiteral("stuck"), FakeReply::unauthorized());
  clock.advanceMSecs(3'600'000);
  post(QStringLiteral("stuck"));
  ASSERT_TRUE(waitUntil([&] { return authorisations == 3; }));
  client->failPendingForIdentityChange();
}

TEST_F(ReauthQueue, AStartScheduledForAWaitThatEndedOpensNothing) {
  const std::pair<const char*, std::function<void()>> endings[] = {
      {"replayed after a sign-in", [this] { client->reloadTokenAndReplay(); }},
      {"failed by a sign-out", [this] { client->failPendingForIdentityChange(); }},
  };
  for (const auto& [name, endWait] : endings) {
    signIn(QStringLiteral("t"), QStringLiteral("union-1"), QStringLiteral("acme"));
    authorisations = 0;
    enqueue(QStringLiteral("a"));
    client->reloadTokenAndReplay();
    clock.advanceMSecs(60'000);
    enqueue(QStringLiteral("b"));
    ASSERT_EQ(scheduled.size(), 1) << name;
    endWait();
    clock.advanceMSecs(600'000);
    scheduled.takeFirst().second();
    EXPECT_EQ(authorisations, 1) << name;
    client->failPendingForIdentityChange();
  }
}

TEST_F(ReauthQueue, AnIdentityChangeLiftsTheInterval) {
  signIn(QStringLiteral("token-a"), QStringLiteral("union-a"), QStringLiteral("acme"));
  enqueue(QStringLiteral("a"));
  EXPECT_EQ(authorisations, 1);
  // A signs out; B signs in a minute later and meets 401 at once.
  client->failPendingForIdentityChange();
  clock.advanceMSecs(60'000);
  signIn(QStringLiteral("token-b"), QStringLiteral("union-b"), QStringLiteral("acme"));
  enqueue(QStringLiteral("b"));
  EXPECT_EQ(authorisations, 2);
  EXPECT_TRUE(scheduled.isEmpty());
}

TEST_F(ReauthQueue, A401ThatArrivesAfterAnIdentityChangeFailsItsRequest) {
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"tenant switch",
       [this] {
         config->setTenantCode(QStringLiteral("other"));
         client->failPendingForIdentityChange();
       }},
      {"sign-out, then another user signs in",
       [this] {
         client->failPendingForIdentityChange();
         signIn(QStringLiteral("token-b"), QStringLiteral("union-b"), QStringLiteral("acme"));
       }},
  };
  for (const auto& [name, changeIdentity] : changes) {
    signIn(QStringLiteral("token-a"), QStringLiteral("union-a"), QStringLiteral("acme"));
    results.clear();
    authorisations = 0;
    const qsizetype sentBefore = fake.requestsFor(QStringLiteral("reminder_delete")).size();
    fake.onAction(QStringLiteral("reminder_delete"),
                  {FakeReply::unauthorized().withDelay(300ms), FakeReply::envelope()});
    post(QStringLiteral("reminder_delete"), {{"reminder_id", 7}});
    ASSERT_TRUE(fake.waitForAction(QStringLiteral("reminder_delete"), sentBefore + 1)) << name;
    changeIdentity();

    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; })) << name;
    EXPECT_EQ(results.first().second, std::nullopt) << name;
    EXPECT_EQ(client->pendingRequestCount(), 0) << name;
    EXPECT_EQ(authorisations, 0) << name;
    client->reloadTokenAndReplay();
    EXPECT_EQ(fake.requestsFor(QStringLiteral("reminder_delete")).size(), sentBefore + 1) << name;
  }
}

TEST_F(ReauthQueue, RequestsFromAnotherThreadAreQueuedOnTheClientsThread) {
  signIn(QStringLiteral("t"), QStringLiteral("union-1"), QStringLiteral("acme"));
  std::thread worker([this] { enqueue(QStringLiteral("w")); });
  worker.join();
  ASSERT_TRUE(waitUntil([&] { return authorisations == 1; }));
  client->reloadTokenAndReplay();
  ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 1; }));
  EXPECT_EQ(outcomes, QStringList{QStringLiteral("w:replayed")});
}

}  // namespace
