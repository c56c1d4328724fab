// The agent's "open_h5_panel" against the fake service's draft storage over loopback, a real
// side panel store, a real H5 panel cache and a real business menu: the trust check, the live
// report, the draft's storing and address, both placements and the wait for a first token.
#include "api/ServiceEndpoint.h"
#include "platform/Clock.h"
#include "platform/MemoryCredentialStore.h"
#include "platform/SettingsStore.h"
#include "support/DelayedSteps.h"
#include "support/FakeService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "web/host/H5PanelCacheStore.h"
#include "web/host/PanelHosts.h"
#include "web/panels/H5PanelActions.h"
#include "web/panels/MenuService.h"
#include "web/sidepanel/SidePanelCapsMirror.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QString kH5Api = QStringLiteral("https://api.x.test");

class H5MenuEndpoint : public ServiceEndpoint {
 public:
  QString base;
  QString apiBaseURL() const override { return base; }
  void applyCommonHeaders(QNetworkRequest&) const override {}
};

// Where a page went, as the placement was asked for it.
struct H5Placed {
  QString url;
  std::optional<QString> token;
  std::optional<QString> sessionId;
};

// The action's neighbours, named after what they answer.
struct CurrentSessionId : H5PanelActions::Chat {
  explicit CurrentSessionId(std::optional<QString>& session) : session(session) {}
  std::optional<QString> currentSessionId() override { return session; }
  std::optional<QString>& session;
};
struct ShowPreview : H5PanelActions::Preview {
  explicit ShowPreview(QStringList& previews) : previews(previews) {}
  void showPreview(const H5PreviewInfo& page) override { previews.append(page.url); }
  QStringList& previews;
};
struct RememberPanel : H5PanelActions::Sessions {
  explicit RememberPanel(H5PanelCacheStore& cache) : cache(cache) {}
  void rememberPanel(const QString& sessionId, const H5PreviewInfo& page) override {
    cache.setEntry(sessionId, page);
  }
  H5PanelCacheStore& cache;
};

class H5PanelActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.start());
    ASSERT_TRUE(folder.isValid());
    settings = std::make_unique<SettingsStore>(folder.filePath("settings.ini"));
    store = std::make_unique<SidePanelStore>(SidePanelStore::Environment{
        *settings, [] { return QString("acme"); }, [this] { return session; },
        [] { return std::optional<QString>(); }, &mirror, nullptr, true});
    cache = H5PanelCacheStore::load("acme", *settings);
    hosts.reportHosts = {QStringLiteral("report.x.test")};
    hosts.platformHomeHost = QStringLiteral("report.x.test");
    hosts.ownAppHosts = {QStringLiteral("app.x.test")};
    endpoint.base = fake.baseURL();
    menu = std::make_unique<MenuService>(MenuServiceEnvironment{
        endpoint, network, credentials, *settings, clock, [] { return QString("device"); },
        [] { return QString("acme"); },
        [](MenuServiceEnvironment::TokenCompletion done) { done(std::nullopt); },
        steps.scheduler()});
    environment = {
        .containerEnabled = true,
        .apiBase = [] { return kH5Api; },
        .hosts = [this]() -> const PanelHosts& { return hosts; },
        .draftStorageBase = fake.baseURL(),
        .network = [this] { return &network; },
        .platformToken = [this] { return menu->kzqToken(); },
        .openReportTab =
            [this](const H5PreviewInfo& page, const std::optional<QString>& sessionId) {
              placed.append({page.url, page.kzqToken, sessionId});
              const SidePanelStore::ReportPlacement where = store->openReportTab(page, sessionId);
              return H5PanelPlacement{where.sessionId, where.placedElsewhere
                                                           ? H5PanelPlacement::Place::background
                                                           : H5PanelPlacement::Place::foreground};
            },
        .saveDraftWhenTokenReady =
            [this](const H5DraftRequest& request, H5PanelActions::SaveDraftAndPlace then) {
              menu->saveDraftWhenTokenReady(request, std::move(then));
            },
    };
    environment.neighbours->chat.bind(std::make_shared<CurrentSessionId>(session));
    environment.neighbours->preview.bind(std::make_shared<ShowPreview>(previews));
    environment.neighbours->sessions.bind(std::make_shared<RememberPanel>(cache));
  }

  // Runs the action on a worker thread while the main loop turns, as the dispatcher does.
  QJsonObject fromWorker(const QJsonObject& payload) {
    QJsonObject reply;
    std::atomic<bool> done = false;
    std::thread worker([&] {
      reply = H5PanelActions::openH5Panel(payload, environment);
      done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 20s));
    worker.join();
    return reply;
  }
  QList<RecordedRequest> drafts() const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == QLatin1String(H5PanelActions::kDraftStoragePath)) found.append(request);
    return found;
  }
  const SidePanelTab* reportTab(const QString& sessionId) {
    const auto found = store->states().constFind(PanelOwner::session(sessionId));
    return found == store->states().constEnd() ? nullptr : found->tabWithKey("report:" + sessionId);
  }

  FakeService fake;
  QTemporaryDir folder;
  std::unique_ptr<SettingsStore> settings;
  std::optional<QString> session = QString("S");
  PanelHosts hosts;
  SidePanelCapsMirror mirror{PanelHosts{}, [] { return kH5Api; }};
  std::unique_ptr<SidePanelStore> store;
  H5PanelCacheStore cache;
  H5MenuEndpoint endpoint;
  QNetworkAccessManager network;
  MemoryCredentialStore credentials;
  ManualClock clock;
  DelayedSteps steps{clock};
  std::unique_ptr<MenuService> menu;
  H5PanelActions::Environment environment;
  QList<H5Placed> placed;
  QStringList previews;
};

}  // namespace

TEST_F(H5PanelActionsTest, TrustCheckAndLiveReports) {
  const QString far = "https://evil.test/" + QString(300, u'p');
  struct Case {
    const char* name;
    QJsonObject payload;
    QJsonObject reply;
    // The one log line of the case beside the draft lines, and whether the tab is there at once.
    QString log;
    bool placedAtOnce;
  };
  const Case cases[] = {
      {"no url", {{"title", "t"}}, {{"ok", false}, {"error", "missing url"}}, {}, false},
      {"url not text", {{"url", 7}}, {{"ok", false}, {"error", "missing url"}}, {}, false},
      {"outside origin",
       {{"url", far}},
       H5PanelActions::refusal(),
       "H5Panel: ⚠️ open_h5_panel 拒绝：非自家源 url=" + far.left(200),
       false},
      {"address that does not parse",
       {{"url", "::nothing"}},
       H5PanelActions::refusal(),
       "H5Panel: ⚠️ open_h5_panel 拒绝：非自家源 url=::nothing",
       false},
      {"live report of the session shown",
       {{"url", kH5Api + "/r/live/S"}, {"session_id", "S"}},
       {{"ok", true}, {"opened", true}, {"url", kH5Api + "/r/live/S"}, {"foreground", true}},
       "H5Live: open_h5_panel 实时报告页 path=/r/live/S sid=S foreground=true",
       true},
      {"live report of another session",
       {{"url", kH5Api + "/r/live/other-session"}, {"session_id", "other-session"}},
       {{"ok", true},
        {"opened", true},
        {"url", kH5Api + "/r/live/other-session"},
        {"foreground", false}},
       "H5Live: open_h5_panel 实时报告页 path=/r/live/other-session sid=other-se "
       "foreground=false",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    const QJsonObject reply = fromWorker(c.payload);
    EXPECT_EQ(reply, c.reply);
    const QStringList lines = log.taggedMessages().filter(QRegularExpression("^H5(Panel|Live):"));
    EXPECT_EQ(lines, c.log.isEmpty() ? QStringList() : QStringList{c.log});
    EXPECT_EQ(placed.size(), c.placedAtOnce ? 1 : 0);
    if (c.placedAtOnce) {
      const QString sessionId = c.payload.value("session_id").toString();
      ASSERT_NE(reportTab(sessionId), nullptr);
      EXPECT_EQ(reportTab(sessionId)->url, c.payload.value("url").toString());
      EXPECT_EQ(placed.constLast().token, std::nullopt);
    }
    placed.clear();
  }
  EXPECT_TRUE(drafts().isEmpty());

  // "/r/live/" on another own origin is an ordinary page: no "foreground", a warning, a draft.
  menu->setKzqToken(QString("kt"));
  fake.on("POST", H5PanelActions::kDraftStoragePath, FakeReply::json(QJsonObject{{"code", 0}}));
  LogCapture log("H5Live");
  const QString own = "https://app.x.test/r/live/x";
  EXPECT_EQ(fromWorker({{"url", own}, {"draftData", QJsonObject{{"a", 1}}}, {"sceneKey", "k"}}),
            (QJsonObject{{"ok", true}, {"opened", true}, {"url", own}}));
  EXPECT_EQ(
      log.messages(),
      QStringList{"⚠️ open_h5_panel 路径含 /r/live/ 但不是本服务域名，按普通 H5 "
                  "打开（不带 device_token） url=" +
                  own});
  ASSERT_TRUE(waitUntil([&] { return placed.size() == 1; }));
  EXPECT_EQ(drafts().size(), 1);
  EXPECT_TRUE(placed[0].url.startsWith(own + "?draftId="));
}

TEST_F(H5PanelActionsTest, DraftsAreStoredOnlyWhenTheServiceSaysCodeZero) {
  menu->setKzqToken(QString("kt-secret"));
  const QJsonObject draft{{"amount", 12}, {"note", "差旅"}};
  struct Case {
    const char* name;
    QString url;
    QJsonObject extra;  // draftData and sceneKey, when given
    FakeReply reply;
    bool requested;
    std::optional<QString> joiner;  // none: the page opens unchanged
  };
  const QJsonObject both{{"draftData", draft}, {"sceneKey", "expense"}};
  const Case cases[] = {
      {"stored, address without a query", "https://app.x.test/form", both,
       FakeReply::json(QJsonObject{{"code", 0}, {"echo", "draft-body-echo"}}), true, "?"},
      {"stored, address with a query", "https://report.x.test/form?a=1", both,
       FakeReply::json(QJsonObject{{"code", 0}}), true, "&"},
      {"code 0 as text", "https://app.x.test/form", both,
       FakeReply::json(QJsonObject{{"code", "0"}}), true, std::nullopt},
      {"code 1", "https://app.x.test/form", both, FakeReply::json(QJsonObject{{"code", 1}}), true,
       std::nullopt},
      {"no code, HTTP 200", "https://app.x.test/form", both, FakeReply::json(QJsonObject{}), true,
       std::nullopt},
      {"not JSON", "https://app.x.test/form", both, FakeReply::raw(200, "ok"), true, std::nullopt},
      {"draft without scene key",
       "https://app.x.test/form",
       {{"draftData", draft}},
       FakeReply::json(QJsonObject{{"code", 0}}),
       false,
       std::nullopt},
      {"scene key without draft",
       "https://app.x.test/form",
       {{"sceneKey", "expense"}},
       FakeReply::json(QJsonObject{{"code", 0}}),
       false,
       std::nullopt},
      {"draft as text",
       "https://app.x.test/form",
       {{"draftData", "{}"}, {"sceneKey", "expense"}},
       FakeReply::json(QJsonObject{{"code", 0}}),
       false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.on("POST", H5PanelActions::kDraftStoragePath, c.reply);
    const qsizetype before = drafts().size();
    placed.clear();
    LogCapture log("H5Draft");
    QJsonObject payload = c.extra;
    payload.insert("url", c.url);
    EXPECT_EQ(fromWorker(payload), (QJsonObject{{"ok", true}, {"opened", true}, {"url", c.url}}));
    ASSERT_TRUE(waitUntil([&] { return placed.size() == 1; }));
    EXPECT_EQ(placed[0].token, "kt-secret");
    EXPECT_EQ(placed[0].sessionId, "S");
    ASSERT_EQ(drafts().size() - before, c.requested ? 1 : 0);
    EXPECT_FALSE(LogCapture::rawText().contains("kt-secret"));
    EXPECT_FALSE(LogCapture::rawText().contains("draft-body-echo"));
    if (!c.requested) {
      EXPECT_EQ(placed[0].url, c.url);
      continue;
    }
    const RecordedRequest sent = drafts().constLast();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.header("Authorization"), "Bearer kt-secret");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    const QString uuid = sent.json().value("uuid").toString();
    EXPECT_EQ(uuid, uuid.toLower());
    EXPECT_FALSE(QUuid::fromString(uuid).isNull());
    EXPECT_EQ(sent.json(), (QJsonObject{{"uuid", uuid}, {"sceneKey", "expense"}, {"data", draft}}));
    const QString length = QString::number(c.reply.body.size());
    EXPECT_TRUE(log.messages().contains("draft saved=" + QString(c.joiner ? "true" : "false") +
                                        " status=200 length=" + length))
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(placed[0].url, c.joiner ? c.url + *c.joiner + "draftId=" + uuid : c.url);
  }

  // A failed transfer opens the page as it was.
  environment.draftStorageBase = "http://127.0.0.1:1";
  placed.clear();
  LogCapture log("H5Draft");
  QJsonObject payload = both;
  payload.insert("url", "https://app.x.test/form");
  EXPECT_EQ(fromWorker(payload).value("url"), "https://app.x.test/form");
  ASSERT_TRUE(waitUntil([&] { return placed.size() == 1; }));
  EXPECT_EQ(placed[0].url, "https://app.x.test/form");
  EXPECT_TRUE(log.messages().contains("draft saved=false status=0 length=0"));
}

TEST_F(H5PanelActionsTest, PlacementFollowsTheContainerSwitch) {
  menu->setKzqToken(QString("kt"));
  // Container on: the named session's report tab, in the background when it is not shown.
  EXPECT_EQ(fromWorker({{"url", "https://app.x.test/p"}, {"session_id", "T"}}).value("ok"), true);
  ASSERT_TRUE(waitUntil([&] { return reportTab("T") != nullptr; }));
  EXPECT_EQ(reportTab("T")->url, "https://app.x.test/p");
  EXPECT_TRUE(previews.isEmpty());

  environment.containerEnabled = false;
  struct Case {
    const char* name;
    std::optional<QString> current;
    QJsonObject payload;
    bool previewed;
    std::optional<QString> remembered;
  };
  const Case cases[] = {
      {"the session shown", QString("S"), {{"url", "https://app.x.test/a"}}, true, "S"},
      {"named and shown",
       QString("S"),
       {{"url", "https://app.x.test/b"}, {"session_id", "S"}},
       true,
       "S"},
      {"another session",
       QString("S"),
       {{"url", "https://app.x.test/c"}, {"session_id", "U"}},
       false,
       "U"},
      {"no session at all", std::nullopt, {{"url", "https://app.x.test/d"}}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session = c.current;
    previews.clear();
    const QString url = c.payload.value("url").toString();
    LogCapture log("H5Draft");
    fromWorker(c.payload);
    ASSERT_TRUE(
        waitUntil([&] { return log.messages().filter("open_h5_panel placed").size() == 1; }));
    EXPECT_EQ(previews, c.previewed ? QStringList{url} : QStringList());
    if (c.remembered) {
      const H5PanelCacheStore saved = H5PanelCacheStore::load("acme", *settings);
      ASSERT_TRUE(saved.entries.contains(*c.remembered));
      EXPECT_EQ(saved.entries.value(*c.remembered).url, url);
      EXPECT_EQ(saved.entries.value(*c.remembered).kzqToken, std::nullopt);
    }
  }
  EXPECT_EQ(reportTab("U"), nullptr);
}

TEST_F(H5PanelActionsTest, WithoutATokenThePageOpensNowAndAgainWithItsDraft) {
  fake.on("POST", H5PanelActions::kDraftStoragePath, FakeReply::json(QJsonObject{{"code", 0}}));
  const auto open = [&](const QString& url) {
    return fromWorker({{"url", url},
                       {"draftData", QJsonObject{{"q", url}}},
                       {"sceneKey", "scene"},
                       {"session_id", "S"}});
  };
  EXPECT_EQ(open("https://app.x.test/first").value("opened"), true);
  ASSERT_TRUE(waitUntil([&] { return placed.size() == 1; }));
  EXPECT_EQ(placed[0].url, "https://app.x.test/first");
  EXPECT_EQ(placed[0].token, std::nullopt);
  EXPECT_TRUE(drafts().isEmpty());
  // The wait asked for the menu, which is what brings a token.
  ASSERT_TRUE(waitUntil([&] {
    for (const RecordedRequest& request : fake.requests())
      if (request.path == "/api/menu") return true;
    return false;
  }));

  // A tenant switch drops the draft waiting for the old tenant's token.
  menu->scheduleFetch();
  EXPECT_EQ(open("https://app.x.test/second").value("opened"), true);
  ASSERT_TRUE(waitUntil([&] { return placed.size() == 2; }));

  menu->setKzqToken(QString("kt-late"));
  ASSERT_TRUE(waitUntil([&] { return placed.size() == 3; }));
  ASSERT_EQ(drafts().size(), 1);
  EXPECT_EQ(drafts()[0].json().value("data"), (QJsonObject{{"q", "https://app.x.test/second"}}));
  EXPECT_EQ(placed[2].url,
            "https://app.x.test/second?draftId=" + drafts()[0].json().value("uuid").toString());
  EXPECT_EQ(placed[2].token, "kt-late");
  EXPECT_EQ(placed[2].sessionId, "S");
}

TEST_F(H5PanelActionsTest, ABusyMainThreadAnswersAndTheLateStepsDoNothing) {
  environment.mainThreadDeadline = 50ms;
  const QString live = kH5Api + "/r/live/S";
  for (const QString& url : {live, QString("https://app.x.test/p")}) {
    SCOPED_TRACE(url.toStdString());
    // The worker runs while this thread does not turn its loop.
    QJsonObject reply;
    std::thread worker([&] { reply = H5PanelActions::openH5Panel({{"url", url}}, environment); });
    worker.join();
    EXPECT_EQ(reply.value("ok"), false);
    EXPECT_EQ(reply.value("opened"), false);
    EXPECT_EQ(reply.value("reason"), "main_thread_busy");
    EXPECT_EQ(reply.value("timed_out"), true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(placed.isEmpty());
  }
}
