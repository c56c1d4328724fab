// The cloud-PC consent and the reopening of a session's cloud PC against the fake service.
#include "chat/engine/ChatTurnTestBed.h"
#include "chat/ui/CloudPCConsent.h"
#include "chat/ui/CloudPCResume.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "support/LogCapture.h"

#include <QNetworkAccessManager>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

class CloudPCResumeTest : public ChatTurnTestBed {
 protected:
  void SetUp() override {
    ChatTurnTestBed::SetUp();
    signIn();
    features = std::make_unique<FeatureConfigService>(*config, *settings, *client, session);
    state = std::make_unique<AppState>(*config, keychain, *client, *features, *settings, session,
                                       clock);
    consent = std::make_unique<CloudPCConsent>(*settings);
    resume = std::make_unique<CloudPCResume>(CloudPCResume::Environment{
        .endpoint = *client,
        .session = session,
        .engine = *engine,
        .state = *state,
        .consent = *consent,
        .sidePanel = {
            .enabled = [this] { return sidePanelEnabled; },
            .openTab =
                [this](const QString& sessionId, const QString& key, const QString& url,
                       const QString& title) {
                  tabs.append({sessionId, key, url, title});
                  return evictions;
                },
            .syncWebViewPool = [this] { ++syncs; },
        },
    });
    fake.on("POST", eventsPath, FakeReply::events({chunk("好。"), done()}));
    showSession(shownSession, {});
  }
  void TearDown() override {
    resume.reset();
    state.reset();
    ChatTurnTestBed::TearDown();
  }

  QString viewURL(const QString& tail = QStringLiteral("abc")) const {
    return fake.baseURL() + CloudPCResume::viewPathPrefix + tail;
  }
  void answer(const FakeReply& reply) { fake.on("POST", CloudPCResume::path, {reply}); }
  // Resumes and waits until the answer was applied.
  void resumeAndWait() {
    resume->resume();
    ASSERT_TRUE(resume->resuming());
    ASSERT_TRUE(waitUntil([&] { return !resume->resuming(); }, FakeService::kDefaultWait));
  }
  QString bubble() const { return state->bubbleMessage().value_or(QString()); }

  struct Tab {
    QString sessionId, key, url, title;
  };
  QNetworkAccessManager session;
  std::unique_ptr<FeatureConfigService> features;
  std::unique_ptr<AppState> state;
  std::unique_ptr<CloudPCConsent> consent;
  std::unique_ptr<CloudPCResume> resume;
  bool sidePanelEnabled = true;
  QList<CloudPCResume::EvictedTab> evictions;
  QList<Tab> tabs;
  int syncs = 0;
};

TEST_F(CloudPCResumeTest, ConsentIsKeptPerSessionAndPendingWithoutOne) {
  int revisions = 0;
  QObject::connect(consent.get(), &CloudPCConsent::revisionChanged, [&] { ++revisions; });
  EXPECT_EQ(consent->consent(QStringLiteral("s1")), std::nullopt);
  EXPECT_FALSE(consent->isOn(QStringLiteral("s1")));
  consent->setConsent(true, QStringLiteral("s1"));
  consent->setConsent(false, QStringLiteral("s2"));
  consent->setConsent(true, std::nullopt);
  EXPECT_EQ(consent->consent(QStringLiteral("s1")), true);
  EXPECT_EQ(consent->consent(QStringLiteral("s2")), false);
  EXPECT_EQ(consent->consent(std::nullopt), true);
  EXPECT_EQ(consent->consent(QString()), true);  // an empty id is the pending consent
  consent->setConsent(false, QString());
  EXPECT_EQ(consent->consent(std::nullopt), false);
  consent->setConsent(true, QStringLiteral("s1"));
  EXPECT_EQ(settings->value(CloudPCConsent::orderKey).toStringList(), (QStringList{"s2", "s1"}));
  EXPECT_EQ(revisions, 5);
  // The engine's next request reads the same store.
  CloudPCConsent reread(*settings);
  EXPECT_EQ(reread.consent(QStringLiteral("s2")), false);
}

TEST_F(CloudPCResumeTest, TheOldestSessionGivesUpItsConsentPastFiveHundred) {
  QStringList order;
  QVariantMap bySession;
  for (int i = 0; i < CloudPCConsent::sessionLimit; ++i) {
    order << QStringLiteral("s%1").arg(i);
    bySession.insert(order.constLast(), i % 2 == 0);
  }
  settings->setValue(CloudPCConsent::orderKey, order);
  settings->setValue(CloudPCConsent::bySessionKey, bySession);
  // Changing a kept session moves it to the end and drops nobody.
  consent->setConsent(true, QStringLiteral("s0"));
  EXPECT_EQ(consent->consent(QStringLiteral("s1")), false);
  LogCapture log(QStringLiteral("CloudPC"));
  consent->setConsent(false, QStringLiteral("new-session-501"));
  EXPECT_EQ(consent->consent(QStringLiteral("s1")), std::nullopt);
  EXPECT_EQ(consent->consent(QStringLiteral("s0")), true);
  EXPECT_EQ(consent->consent(QStringLiteral("new-session-501")), false);
  const QStringList kept = settings->value(CloudPCConsent::orderKey).toStringList();
  ASSERT_EQ(kept.size(), CloudPCConsent::sessionLimit);
  EXPECT_EQ(kept.first(), "s2");
  EXPECT_EQ(kept.mid(kept.size() - 2), (QStringList{"s0", "new-session-501"}));
  EXPECT_EQ(settings->value(CloudPCConsent::bySessionKey).toMap().size(),
            CloudPCConsent::sessionLimit);
  EXPECT_EQ(log.messages(), QStringList{"允许云电脑 sid=new-sess on=false"});
}

TEST_F(CloudPCResumeTest, APendingConsentMovesToTheSessionThatGetsItsId) {
  int revisions = 0;
  QObject::connect(consent.get(), &CloudPCConsent::revisionChanged, [&] { ++revisions; });
  consent->clearPending(QStringLiteral("s-new"));  // nothing pending: nothing happens
  EXPECT_EQ(revisions, 0);
  LogCapture log(QStringLiteral("CloudPC"));
  consent->setConsent(true, std::nullopt);
  consent->clearPending(QString());
  EXPECT_EQ(consent->consent(std::nullopt), true);
  consent->clearPending(QStringLiteral("s-new"));
  EXPECT_EQ(consent->consent(QStringLiteral("s-new")), true);
  EXPECT_EQ(consent->consent(std::nullopt), std::nullopt);
  EXPECT_FALSE(settings->contains(CloudPCConsent::pendingKey));
  EXPECT_EQ(settings->value(CloudPCConsent::orderKey).toStringList(), QStringList{"s-new"});
  EXPECT_EQ(revisions, 2);
  EXPECT_EQ(log.messages(),
            (QStringList{"允许云电脑 sid=new on=true", "允许云电脑 sid=s-new on=true"}));
}

TEST_F(CloudPCResumeTest, AConsentGivenOffTheMainThreadIsStoredAndCountedThere) {
  int revisions = 0;
  QObject::connect(consent.get(), &CloudPCConsent::revisionChanged, [&] { ++revisions; });
  std::thread worker([this] { consent->setConsent(true, QStringLiteral("s-t")); });
  worker.join();
  EXPECT_EQ(consent->consent(QStringLiteral("s-t")), true);
  EXPECT_EQ(revisions, 0);
  ASSERT_TRUE(waitUntil([&] { return revisions == 1; }, FakeService::kDefaultWait));
  EXPECT_EQ(consent->revision(), 1u);
}

TEST_F(CloudPCResumeTest, ARunningMachineOpensItsLiveViewTabOnceAndRefreshesIt) {
  answer(FakeReply::json(QJsonObject{{"ok", true}, {"running", true}, {"url", viewURL()}}));
  resumeAndWait();
  const auto requests = requestsTo(CloudPCResume::path);
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests[0].json(), (QJsonObject{{"session_id", shownSession}}));
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  expectCommonHeaders(requests[0], "token-1", {});
  ASSERT_EQ(tabs.size(), 1);
  EXPECT_EQ(tabs[0].sessionId, shownSession);
  EXPECT_EQ(tabs[0].key, "cloud_pc:" + shownSession);
  EXPECT_EQ(tabs[0].url, viewURL());
  EXPECT_EQ(tabs[0].title, "云电脑");
  EXPECT_EQ(syncs, 1);
  EXPECT_TRUE(bubble().isEmpty());

  answer(FakeReply::json(QJsonObject{{"ok", true}, {"running", true}, {"url", viewURL()}}));
  resumeAndWait();
  ASSERT_EQ(tabs.size(), 2);
  EXPECT_EQ(tabs[1].key, tabs[0].key);  // the same tab key: the side panel refreshes it
}

TEST_F(CloudPCResumeTest, AStoppedMachineTurnsTheConsentOnAndAsksTheAgentOnce) {
  answer(FakeReply::json(QJsonObject{{"ok", true}, {"running", false}}));
  resumeAndWait();
  EXPECT_EQ(consent->consent(shownSession), true);
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
  const QJsonArray messages = requestsTo(eventsPath)[0].json().value("messages").toArray();
  EXPECT_TRUE(QJsonDocument(messages.last().toObject())
                  .toJson()
                  .contains(QStringLiteral("请重新打开这个对话的云电脑").toUtf8()));
  EXPECT_TRUE(tabs.isEmpty());
  EXPECT_TRUE(bubble().isEmpty());
}

TEST_F(CloudPCResumeTest, BadAnswersShowTheirWarningAndChangeNothing) {
  struct Case {
    const char* name;
    FakeReply reply;
    QString bubble;
  };
  const QString query = QStringLiteral("暂时无法查询云电脑，请稍后重试");
  const QString view = QStringLiteral("云电脑画面地址无效，请稍后重试");
  const QString otherHost = QStringLiteral("http://other.test") + CloudPCResume::viewPathPrefix;
  const QList<Case> cases{
      {"status 500", FakeReply::raw(500, "{}"), query},
      {"not json", FakeReply::raw(200, "nope"), query},
      {"empty object", FakeReply::json(QJsonObject{}), query},
      {"ok as text", FakeReply::json(QJsonObject{{"ok", "true"}, {"running", false}}), query},
      {"ok false", FakeReply::json(QJsonObject{{"ok", false}, {"running", false}}), query},
      {"running missing", FakeReply::json(QJsonObject{{"ok", true}}), query},
      {"no url", FakeReply::json(QJsonObject{{"ok", true}, {"running", true}}), view},
      {"other host",
       FakeReply::json(QJsonObject{{"ok", true}, {"running", true}, {"url", otherHost}}), view},
      {"outside the view pages",
       FakeReply::json(
           QJsonObject{{"ok", true}, {"running", true}, {"url", fake.baseURL() + "/api/x"}}),
       view},
  };
  for (const Case& c : cases) {
    state->setBubbleMessage(std::nullopt);
    answer(c.reply);
    resumeAndWait();
    EXPECT_EQ(bubble(), c.bubble) << c.name;
    EXPECT_EQ(state->bubbleColor(), BubbleColor::warning) << c.name;
  }
  EXPECT_TRUE(tabs.isEmpty());
  EXPECT_EQ(consent->consent(shownSession), std::nullopt);
}

TEST_F(CloudPCResumeTest, ASwitchedOffSidePanelIsAnInvalidView) {
  sidePanelEnabled = false;
  answer(FakeReply::json(QJsonObject{{"ok", true}, {"running", true}, {"url", viewURL()}}));
  resumeAndWait();
  EXPECT_EQ(bubble(), "云电脑画面地址无效，请稍后重试");
  EXPECT_TRUE(tabs.isEmpty());
}

TEST_F(CloudPCResumeTest, OneRequestAtATimeAndNoneWhileATurnRunsOrWithoutASession) {
  auto gate = newGate();
  fake.on("POST", CloudPCResume::path,
          {FakeReply::stream({R"({"ok":true,"running":true,"url":")" + viewURL().toUtf8() + "\"}"},
                             "application/json")
               .gatedBy(gate)});
  resume->resume();
  resume->resume();  // the row reads "正在查找云电脑…" meanwhile: no second request
  ASSERT_TRUE(waitForRequestsTo(CloudPCResume::path, 1));
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return !resume->resuming(); }, FakeService::kDefaultWait));
  EXPECT_EQ(requestsTo(CloudPCResume::path).size(), 1);

  EngineDriver::shown(*engine).setIsPending(true);
  resume->resume();
  EXPECT_FALSE(resume->resuming());
  EngineDriver::shown(*engine).setIsPending(false);
  EngineDriver::shown(*engine).setCurrentSessionId(std::nullopt);
  resume->resume();
  EXPECT_FALSE(resume->resuming());
}

TEST_F(CloudPCResumeTest, AnAnswerForASessionNoLongerShownIsDroppedSilently) {
  auto gate = newGate();
  fake.on(
      "POST", CloudPCResume::path,
      {FakeReply::stream({R"({"ok":true,"running":false})"}, "application/json").gatedBy(gate)});
  resume->resume();
  ASSERT_TRUE(waitForRequestsTo(CloudPCResume::path, 1));
  EngineDriver::shown(*engine).setCurrentSessionId(otherSession);
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return !resume->resuming(); }, FakeService::kDefaultWait));
  EXPECT_EQ(consent->consent(shownSession), std::nullopt);
  EXPECT_TRUE(bubble().isEmpty());
  EXPECT_TRUE(requestsTo(eventsPath).isEmpty());
}

TEST_F(CloudPCResumeTest, EvictedTabsAreLoggedOnce) {
  LogCapture log;
  evictions = {{"t3", "report"}, {"t5", "web"}};
  answer(FakeReply::json(QJsonObject{{"ok", true}, {"running", true}, {"url", viewURL()}}));
  resumeAndWait();
  EXPECT_TRUE(log.messages().contains("s:" + shownSession + " 满 8 个，淘汰 t3(report),t5(web)"));
}

TEST(CloudPCView, MatchesSchemeHostAndPortOfTheAPIBase) {
  struct Case {
    QString url;
    bool expected;
  };
  const QString base = QStringLiteral("https://api.velto.test/");
  const QList<Case> cases{
      {"https://api.velto.test/api/native/cloud_pc/v/x", true},
      {"https://API.velto.test:443/api/native/cloud_pc/v/x?t=1", true},
      {"http://api.velto.test/api/native/cloud_pc/v/x", false},
      {"https://api.velto.test:8443/api/native/cloud_pc/v/x", false},
      {"https://evil.test/api/native/cloud_pc/v/x", false},
      {"https://api.velto.test/api/native/cloud_pc/x", false},
      {"not a url", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CloudPCResume::isCloudPCView(QUrl(c.url), base), c.expected) << c.url.toStdString();
}

}  // namespace
