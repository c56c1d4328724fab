// The persona notices against the fake service: frames become one notification per draft and
// one per talk notice, escaped for a markup-rendering desktop; each frame refreshes the badge
// and tells the persona page; the badge answers, the routes and the resume gate (the route rule's
// table is the web host's).
#include "chat/sessions/SessionsTestBed.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "support/FinishedReplies.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "workspace/personas/PersonaDelegateService.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kBadge = QStringLiteral("/client/persona/delegate/board/badge");

struct RecordedNotices final : PersonaNotices {
  QStringList posted;
  void postDraft(const QString& title, const QString& body, const QString& draftId,
                 const QString& matterId, const QString& tenantCode) override {
    posted << QStringList{"draft", title, body, draftId, matterId, tenantCode}.join('|');
  }
  void postTalk(const QString& tab, const QString& tenantCode, const QString& title,
                const QString& body) override {
    posted << QStringList{"talk", tab, tenantCode, title, body}.join('|');
  }
};

struct RecordedLauncher final : PersonaLauncherBadge {
  QList<std::optional<qint64>> shown;
  void show(std::optional<qint64> count) override { shown << count; }
};

// The network session as it is, keeping each request it was handed.
struct ObservedSession final : QNetworkAccessManager {
  QList<QNetworkRequest> requests;

 protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                               QIODevice* body) override {
    requests.append(request);
    return QNetworkAccessManager::createRequest(operation, request, body);
  }
};

class PersonaDelegateNoticeTest : public SessionsTestBed {
 protected:
  void SetUp() override {
    SessionsTestBed::SetUp();
    config->setTenantCode(QStringLiteral("t-1"));
    features = std::make_unique<FeatureConfigService>(*config, *settings, *client, usageSession);
    state = std::make_unique<AppState>(*config, keychain, *client, *features, *settings,
                                       usageSession, clock, steps.scheduler());
    personas = std::make_unique<PersonaDelegateService>(*client, usageSession, *config, *state);
    personas->notices().bind(notices);
    personas->launcher().bind(launcher);
  }

  qsizetype badgeAsks() const {
    qsizetype n = 0;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == kBadge) ++n;
    return n;
  }

  ObservedSession usageSession;
  std::unique_ptr<FeatureConfigService> features;
  std::unique_ptr<AppState> state;
  std::unique_ptr<PersonaDelegateService> personas;
  std::shared_ptr<RecordedNotices> notices = std::make_shared<RecordedNotices>();
  std::shared_ptr<RecordedLauncher> launcher = std::make_shared<RecordedLauncher>();
};

TEST_F(PersonaDelegateNoticeTest, ADraftNotifiesOnceATalkEachTimeAndEveryFrameRefreshesAndTells) {
  fake.on("GET", kBadge,
          FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject{{"total", 3}}}}));
  QSignalSpy changed(personas.get(), &PersonaDelegateService::personaChanged);
  LogCapture log(QStringLiteral("PersonaDelegate"));
  const QJsonObject draft{{"type", "persona_draft"}, {"draftId", 42},
                          {"matterId", "m-1"},       {"tenantCode", "t-1"},
                          {"kind", "reply"},         {"docTitle", "周报"},
                          {"actorName", "王五<b>"},  {"snippet", "好的 & <i>收到</i>"}};
  const QJsonObject talk{{"type", "persona_talk"},
                         {"tenantCode", "t-1"},
                         {"tab", "Nope"},
                         {"title", " 提醒 "},
                         {"body", "<a href='x'>看</a>"}};
  const QList<QJsonObject> frames = {
      draft,
      draft,
      talk,
      talk,
      QJsonObject{{"type", "persona_send_result"}, {"matterId", 7}, {"draftId", "d-9"}},
      QJsonObject{
          {"type", "persona_draft"}, {"draftId", "d-2"}, {"matterId", "m"}, {"tenantCode", "t-2"}},
      QJsonObject{{"type", "persona_talk"}, {"title", "无租户"}}};
  for (const QJsonObject& frame : frames) personas->handleFrame(frame);
  personas->handleFrame(QJsonObject{{"type", "chat_delta"}});

  EXPECT_EQ(
      notices->posted,
      (QStringList{"draft|分身给你拟了一条回复：《周报》|《周报》里王五&lt;b&gt;说：「好的 &amp; "
                   "&lt;i&gt;收到&lt;/i&gt;」|42|m-1|t-1",
                   "talk|talk|t-1|提醒|&lt;a href='x'&gt;看&lt;/a&gt;",
                   "talk|talk|t-1|提醒|&lt;a href='x'&gt;看&lt;/a&gt;"}));
  EXPECT_EQ(personas->noticedDrafts(), QSet<QString>{"42"}) << "another tenant's draft is not kept";
  ASSERT_TRUE(waitUntil(
      [&] { return badgeAsks() == frames.size() && launcher->shown.size() == frames.size(); }));
  EXPECT_EQ(personas->badgeTotal(), 3);
  EXPECT_EQ(launcher->shown.last(), 3);

  QList<QJsonObject> told;
  for (const QList<QVariant>& args : changed) told << args.at(0).toJsonObject();
  const QJsonObject toldDraft{{"kind", "draft"}, {"matterId", "m-1"}, {"draftId", "42"}};
  EXPECT_EQ(told, (QList<QJsonObject>{
                      toldDraft, toldDraft,
                      QJsonObject{{"kind", "send_result"}, {"matterId", "7"}, {"draftId", "d-9"}},
                      QJsonObject{{"kind", "draft"}, {"matterId", "m"}, {"draftId", "d-2"}}}));
  const QStringList lines = log.messages();
  EXPECT_TRUE(lines.contains("这份草稿已经弹过通知，不重复 draft=42"));
  EXPECT_TRUE(lines.contains("persona_talk 帧的 tab 缺席或认不出来，点开落默认页签 talk"));
  EXPECT_TRUE(lines.contains(
      "分身帧 type=persona_send_result 不弹通知（不认识这一型或形状不对），已刷角标 matter=7"));
  EXPECT_TRUE(lines.contains(
      "persona_draft 不弹通知：帧属于租户 t-2，当前停在 t-1，不弹（角标照刷） draft=d-2"));
  EXPECT_TRUE(lines.contains("不是分身帧却递进来了 type=chat_delta，忽略"));
  EXPECT_TRUE(lines.contains("Dock 角标 3"));
}

TEST_F(PersonaDelegateNoticeTest, BadgeAnswersSetOrKeepTheTotalAndAStaleGenerationIsDropped) {
  struct Case {
    FakeReply reply;
    std::optional<qint64> total;  // after a total of 5 (none: no total in the answer)
    QString log;
  };
  const QList<Case> cases = {
      {FakeReply::json(QJsonObject{{"data", QJsonObject{{"total", 3}}}}), 3, "Dock 角标 3"},
      {FakeReply::json(QJsonObject{{"total", 0}}), 0, "Dock 角标 不画（缺席或 0）"},
      {FakeReply::json(QJsonObject{{"total", QJsonValue::Null}}), std::nullopt,
       "Dock 角标 不画（缺席或 0）"},
      {FakeReply::json(QJsonObject{{"total", "3"}}), 5, "角标 回来的内容形状不对，解不出来"},
      {FakeReply::json(QJsonObject{{"data", QJsonObject{{"available", false}}}}), 5,
       "GET /board/badge → HTTP 200 unavailable: 暂时认不出你是谁。分身跟人走、不分公司，但认不出人"
       "的时候不会给你看任何材料——请重新登录或稍后重试。"},
      {FakeReply::raw(404, ""), 5,
       "GET /board/badge → HTTP 404 unavailable: 服务端还没接上「替你办事」这一块，这里暂时用不了——"
       "不是你这边的问题，服务端上线后这一格会自己有内容。"},
      {FakeReply::json(QJsonObject{{"code", 5}, {"msg", ""}}), 5,
       "GET /board/badge → HTTP 200 rejected: 服务端拒绝了这次请求（code=5）"},
  };
  for (const Case& c : cases) {
    personas->setBadgeTotal(5);
    fake.on("GET", kBadge, c.reply);
    LogCapture log(QStringLiteral("PersonaDelegate"));
    personas->refreshBadge(personas->generation());
    ASSERT_TRUE(waitUntil([&] { return log.messages().contains(c.log); }))
        << c.log.toStdString() << "\n"
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(personas->badgeTotal(), c.total) << c.log.toStdString();
  }

  personas->setBadgeTotal(std::nullopt);
  FakeReply late = FakeReply::json(QJsonObject{{"total", 9}});
  late.delay = std::chrono::milliseconds(200);
  fake.on("GET", kBadge, late);
  const qsizetype before = badgeAsks();
  const FinishedReplies answers(usageSession, kBadge);
  personas->refreshBadge(personas->generation());
  personas->setGeneration(personas->generation() + 1);
  ASSERT_TRUE(waitUntil([&] { return badgeAsks() == before + 1; }));
  ASSERT_TRUE(waitUntil([&] { return answers.count() == 1; }));
  EXPECT_EQ(personas->badgeTotal(), std::nullopt) << "an answer of the earlier tenant is dropped";
}

TEST_F(PersonaDelegateNoticeTest, RoutesFollowTheirTables) {
  using S = PersonaDelegateService;
  const QList<std::pair<std::optional<QString>, std::optional<QString>>> tabs = {
      {std::nullopt, "/persona"},
      {"  ", "/persona"},
      {" Tasks ", "/persona"},
      {"DELEGATE", "/persona?tab=delegate&view=settings"},
      {"habits", "/persona?tab=understanding"},
      {"criteria", "/persona?tab=understanding#principles"},
      {"authorized", "/persona?tab=delegate&view=settings#approval"},
      {"pelko", "/persona?tab=pelko"},
      {"books", "/persona?tab=books"},
      {"nope", std::nullopt}};
  for (const auto& [tab, route] : tabs)
    EXPECT_EQ(S::routeForTab(tab), route) << tab.value_or("none").toStdString();
  EXPECT_EQ(S::matterRoute(""), "/persona?tab=tasks");
  EXPECT_EQ(S::matterRoute(" m 1 "), "/persona?tab=tasks&matter=m%201");
  EXPECT_EQ(S::matterRoute("事项/1"), "/persona?tab=tasks&matter=事项%2F1");
  EXPECT_EQ(S::assistantTasksRoute(std::nullopt), "/persona?tab=pelko");
  EXPECT_EQ(S::assistantTasksRoute("t-1"), "/persona?tab=pelko&task=t-1");
}

TEST_F(PersonaDelegateNoticeTest, OnlyActivationsAfterLaunchAndTwoSecondsApartRefresh) {
  fake.on("GET", kBadge, FakeReply::json(QJsonObject{{"total", 1}}));
  QSignalSpy changed(personas.get(), &PersonaDelegateService::personaChanged);
  const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  for (const double at : {0.0, 10.0, 11.0, 12.5, 13.0})
    personas->handleActivation(start.addMSecs(qint64(at * 1000)));
  EXPECT_EQ(changed.size(), 2) << "at 10 s and 12.5 s";
  ASSERT_TRUE(waitUntil([&] { return badgeAsks() == 2; }));
  EXPECT_EQ(changed.first().first().toJsonObject(), (QJsonObject{{"kind", "resume"}}));
  // The badge waits 20 s and leaves the cache to its default.
  qsizetype seen = 0;
  for (const QNetworkRequest& request : usageSession.requests) {
    if (request.url().path() != kBadge) continue;
    ++seen;
    EXPECT_EQ(request.transferTimeout(), 20'000);
    EXPECT_FALSE(request.attribute(QNetworkRequest::CacheLoadControlAttribute).isValid());
  }
  EXPECT_EQ(seen, 2);
}

}  // namespace
