// Every asynchronous result belongs to the account, tenant and session that started it: one
// table over the app's sources of asynchronous work. Each row starts its work as user A while
// the fake service holds the reply, then A signs out (and B signs in with another token), the
// team changes or another session is shown; the reply is let go and the row checks that
// nothing reached the new owner. For every row, no request on the row's routes after the change
// carries B's token. A new source of asynchronous work adds its row to kRows.
#include "AppServicesTestBed.h"
#include "SnapshotFixture.h"

#include "../web/FakeEmbeddedWebNeighbours.h"
#include "account/TenantPickerPresenter.h"
#include "api/ServerlessAPIClient.h"
#include "api/VipActivePackage.h"
#include "app/wiring/Web.h"
#include "chat/composer/ComposerModel.h"
#include "chat/composer/HistoryImageFetch.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/EngineDriver.h"
#include "chat/sessions/Conversation.h"
#include "chat/sessions/ConversationService.h"
#include "core/ConfigManager.h"
#include "core/KeychainManager.h"
#include "core/OAuthData.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"
#include "web/BridgeMessage.h"
#include "web/host/EmbeddedWebHosts.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

#include <functional>
#include <memory>
#include <ostream>

namespace {

struct Account {
  QString deviceId;
  QString token;
  QString unionId;
  QString name;
  QString tenant;
};

const Account kUserA{"device-A", "token-A", "on_A", QStringLiteral("甲"), "team-A"};
// A colleague of A's team, so that a check by tenant alone cannot tell the two apart.
const Account kUserB{"device-B", "token-B", "on_B", QStringLiteral("乙"), "team-A"};

// The session every session switch goes to, with a history of its own.
const QString kNextSession = QStringLiteral("s-next");

enum class Change { signOut, teamSwitch, sessionSwitch };

QString historyPath(const QString& sessionId) {
  return QStringLiteral("/api/native/sessions/%1/messages").arg(sessionId);
}

// A first page of `sessionId`'s history: "<id> question" asked, "<id> answer" answered.
FakeReply historyPage(const QString& sessionId) {
  const QJsonArray rows{
      QJsonObject{
          {"msg_id", sessionId + "-m2"}, {"role", "assistant"}, {"content", sessionId + " answer"}},
      QJsonObject{
          {"msg_id", sessionId + "-m1"}, {"role", "user"}, {"content", sessionId + " question"}}};
  return FakeReply::json(rows).withHeader("X-Total-Count", "2");
}

QByteArray pngBytes() {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// An optional text as a failure message shows it; empty for none.
std::string shown(const std::optional<QString>& text) {
  return text.value_or(QString()).toStdString();
}

FakeReply taskStream() {
  return FakeReply::events(
      {QJsonObject{{"type", "chunk"}, {"content", QStringLiteral("甲的任务结果")}},
       QJsonObject{{"type", "done"}}});
}

class OwnerChangeTest;

// One source of asynchronous work: `start` begins it as A and waits until its held request
// reached the service; `check` looks at what B (or the new team or session) has after the held
// replies were let go and the late work ran out. `routes` are where A's work would go on:
// paths (a prefix) or `?action=` names.
struct Row {
  const char* name;
  Change change;
  QStringList routes;
  std::function<void(OwnerChangeTest&)> start;
  std::function<void(OwnerChangeTest&)> check;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class OwnerChangeTest : public AppServicesTestBed, public testing::WithParamInterface<Row> {
 public:
  using AppServicesTestBed::fake;

  void SetUp() override {
    AppServicesTestBed::SetUp();
    stageSignedInReplies(fake);
    fake.on("POST", "/api/user/memory/get", FakeReply::envelope(QJsonObject()));
    fake.on("POST", "/api/native/chat/events",
            FakeReply::events({QJsonObject{{"type", "chunk"}, {"content", "好"}},
                               QJsonObject{{"type", "done"}}}));
    fake.on("GET", historyPath(kNextSession), historyPage(kNextSession));
    AppServices& services = wiredServices();
    ASSERT_TRUE(waitUntil([&] { return services.keychain().isLoaded(); }));
    signIn(kUserA);
  }

  void TearDown() override {
    // The fake service's workers wait on the gates; they must be let go before it stops.
    release();
    picker.reset();
    pickerWindow.reset();
    pageRequests = nullptr;
    hosts.reset();
    pageNetwork.reset();
    QThreadPool::globalInstance()->waitForDone();
    services.reset();
  }

  AppServices& app() { return *services; }
  ComposerModel& composer() { return app().features().composer(); }

  // Every sign-in ends in storeSignIn; the app state then turns signed in.
  void signIn(const Account& account) {
    AppState::storeSignIn({account.deviceId, account.token, account.unionId, account.name,
                           std::nullopt, std::nullopt},
                          app().config(), app().keychain(), app().client());
    app().config().setTenantCode(account.tenant);
    app().config().save();
    AppState& state = app().state();
    state.setDeviceId(account.deviceId);
    state.setUserName(account.name);
    state.setUserUnionId(account.unionId);
    state.setIsAuthenticated(true);
    ASSERT_EQ(app().client().cachedToken(), account.token);
  }

  // The reply is held by the fake service until release().
  FakeService::Responder held(FakeReply reply) {
    auto gate = std::make_shared<StreamGate>();
    gates.append(gate);
    return [gate, reply](const RecordedRequest&) {
      gate->pass();
      return reply;
    };
  }

  void release() {
    for (const auto& gate : std::as_const(gates)) gate->open();
  }

  bool received(const QByteArray& method, const QString& pathOrAction) const {
    for (const RecordedRequest& request : fake.requests())
      if (request.method == method &&
          (request.path == pathOrAction || request.action() == pathOrAction))
        return true;
    return false;
  }

  // The requests whose path starts with `path`.
  QList<RecordedRequest> requestsTo(const QString& path) const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.path.startsWith(path)) found.append(request);
    return found;
  }

  static Conversation conversation(const QString& id) {
    Conversation made;
    made.id = id;
    made.title = id;
    return made;
  }

  // Shows `sessionId` as a click in the list does, with its first page loaded.
  void showSession(const QString& sessionId, bool withHistory = false) {
    fake.on("GET", historyPath(sessionId),
            withHistory ? historyPage(sessionId) : FakeReply::json(QJsonArray()));
    app().conversations().switchConversation(conversation(sessionId));
    ASSERT_TRUE(waitUntil([&] {
      return app().chatEngine().currentSessionId() == sessionId &&
             !app().chatEngine().isLoadingMessages();
    }));
  }

  QString tempFile(const QString& name, const QByteArray& bytes) {
    QFile file(QDir(temporaryHome()).filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }

  void changeOwner(Change change) {
    switch (change) {
      case Change::signOut:
        app().state().logout();
        // The sign-out's reset runs on the next turns of the event loop, before anyone can
        // sign in again.
        for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
        signIn(kUserB);
        return;
      case Change::teamSwitch:
        app().state().switchTenant(QStringLiteral("team-Z"), QStringLiteral("Z 公司"));
        return;
      case Change::sessionSwitch:
        app().conversations().switchConversation(conversation(kNextSession));
        ASSERT_TRUE(waitUntil([&] {
          return app().chatEngine().currentSessionId() == kNextSession &&
                 !app().chatEngine().isLoadingMessages();
        }));
        return;
    }
  }

  // Lets the late work run out: until the fake service has seen no new request for a few
  // turns with the worker threads idle, or a few seconds passed.
  void settle() {
    qsizetype seen = -1;
    int quiet = 0;
    const QDeadlineTimer deadline(std::chrono::seconds(5));
    while (quiet < 5 && !deadline.hasExpired()) {
      QThreadPool::globalInstance()->waitForDone(100);
      QTest::qWait(50);
      const qsizetype now = fake.requests().size();
      quiet = now == seen ? quiet + 1 : 0;
      seen = now;
    }
  }

  static bool carriesToken(const RecordedRequest& request, const QString& token) {
    return request.header("Authorization") == "Bearer " + token.toUtf8() ||
           request.header("X-Device-Token") == token.toUtf8();
  }

  static bool onRoute(const RecordedRequest& request, const QStringList& routes) {
    for (const QString& route : routes)
      if (request.action() == route ||
          (route.startsWith(QLatin1Char('/')) && request.path.startsWith(route)))
        return true;
    return false;
  }

  // A request of the design site's page as its host hands it on, after its own checks, to what
  // the program wires (no web view: the page is not needed to answer it). The hosts hear of
  // sign-outs and tenant switches as the program's wiring tells them.
  bool pageRequest(const QString& type, const QMap<QString, QString>& payload) {
    if (!hosts) {
      pageNetwork = std::make_unique<QNetworkAccessManager>();
      EmbeddedWebEnvironment env;
      env.neighbours = webNeighbours.bound();
      webNeighbours.pageRequest = Wiring::webPageRequests(app(), pageNetwork.get());
      const auto none = [] { return std::optional<QUrl>(); };
      hosts = std::make_unique<EmbeddedWebHosts>(env, EmbeddedWebHosts::Bases{none, none, none});
      EmbeddedWebHosts* made = hosts.get();
      QObject::connect(&app().state(), &AppState::tenantSwitched, made,
                       [made](const QString& code) { made->pushTenantChanged(code); });
      QObject::connect(&app().state(), &AppState::identityCleared, made,
                       [made] { made->pushAuthRevoke(); });
      pageRequests = webNeighbours.pageRequest;
    }
    return pageRequests(hosts->design(), BridgeRequest{{}, type, payload}, nullptr);
  }

  // What some rows keep alive while their work runs.
  std::unique_ptr<QWidget> pickerWindow;
  std::unique_ptr<TenantPickerPresenter> picker;
  std::unique_ptr<QNetworkAccessManager> pageNetwork;
  FakeEmbeddedWebNeighbours webNeighbours;
  std::unique_ptr<EmbeddedWebHosts> hosts;
  std::function<bool(EmbeddedWebHost&, const BridgeRequest&, WebView*)> pageRequests;
  bool downloadEnded = false;

 private:
  QList<std::shared_ptr<StreamGate>> gates;
};

// Sends a typed turn from the composer of the shown session.
void typeTurn(OwnerChangeTest& t, const QString& text) {
  t.composer().setInputText(text);
  t.composer().submitInput();
}

const Row kRows[] = {
    {"TurnDispatch_MemoryHeld_SessionSwitch",
     Change::sessionSwitch,
     {"/api/native/chat/events"},
     [](OwnerChangeTest& t) {
       t.showSession("turn-s1", true);
       t.fake.on("POST", "/api/user/memory/get", t.held(FakeReply::envelope(QJsonObject())));
       typeTurn(t, "hello from turn-s1");
       ASSERT_TRUE(waitUntil([&] { return t.received("POST", "/api/user/memory/get"); }));
     },
     [](OwnerChangeTest& t) {
       ASSERT_TRUE(waitUntil([&] { return !t.requestsTo("/api/native/chat/events").isEmpty(); }));
       const QJsonObject body = t.requestsTo("/api/native/chat/events").constFirst().json();
       EXPECT_EQ(body.value("session_id").toString().toStdString(), "turn-s1");
       const QString history = QString::fromUtf8(
           QJsonDocument(body.value("messages").toArray()).toJson(QJsonDocument::Compact));
       EXPECT_TRUE(history.contains("turn-s1 question")) << history.toStdString();
       EXPECT_TRUE(history.contains("hello from turn-s1")) << history.toStdString();
       EXPECT_FALSE(history.contains(kNextSession)) << "the shown session's history went along";
     }},

    {"TurnDispatch_MemoryHeld_SignOut",
     Change::signOut,
     {"/api/native/chat/events"},
     [](OwnerChangeTest& t) {
       t.showSession("turn-s2");
       t.fake.on("POST", "/api/user/memory/get", t.held(FakeReply::envelope(QJsonObject())));
       typeTurn(t, "hello from A");
       ASSERT_TRUE(waitUntil([&] { return t.received("POST", "/api/user/memory/get"); }));
     },
     [](OwnerChangeTest& t) {
       EXPECT_TRUE(t.requestsTo("/api/native/chat/events").isEmpty()) << "A's turn went out";
       EXPECT_TRUE(t.app().chatEngine().messages().isEmpty());
     }},

    {"Upload_PresignHeld_SignOut",
     Change::signOut,
     {"/api/native/chat/events", "/client/creation/"},
     [](OwnerChangeTest& t) {
       t.showSession("upload-s1");
       const QString base = t.fake.baseURL();
       t.fake.on("POST", "/client/creation/upload_url",
                 t.held(FakeReply::envelope(QJsonObject{{"uploadUrl", base + "/oss/put-1"},
                                                        {"ossUrl", "https://oss.example/a.png"},
                                                        {"uploadId", 7}})));
       t.fake.on("PUT", "/oss/put-1", FakeReply::raw(200, QByteArray()));
       t.fake.on("POST", "/client/creation/upload_commit", FakeReply::envelope());
       QImage picture(4, 4, QImage::Format_ARGB32);
       picture.fill(Qt::blue);
       t.composer().addPastedImage(picture);
       ASSERT_TRUE(waitUntil([&] { return t.composer().pendingAttachments().size() == 1; }));
       typeTurn(t, "see the picture");
       ASSERT_TRUE(waitUntil([&] { return t.received("POST", "/client/creation/upload_url"); }));
     },
     [](OwnerChangeTest& t) {
       EXPECT_TRUE(t.requestsTo("/api/native/chat/events").isEmpty())
           << "a turn went out for A's upload";
       EXPECT_TRUE(t.composer().pendingAttachments().isEmpty());
     }},

    {"PushedTask_StreamHeld_SignOut",
     Change::signOut,
     {"task_result", "feishu_task_result"},
     [](OwnerChangeTest& t) {
       t.fake.on("POST", "/api/native/chat/events", t.held(taskStream()));
       t.fake.onAction("task_result", FakeReply::envelope());
       EngineDriver::pushFrame(t.app().chatEngine(),
                               R"({"type":"task","task_id":"task-A-1","user_input":"整理周报"})");
       ASSERT_TRUE(waitUntil([&] { return t.received("POST", "/api/native/chat/events"); }));
     },
     [](OwnerChangeTest& t) {
       EXPECT_NE(shown(t.app().state().bubbleMessage()), "任务完成 ✓") << "B was told of A's task";
     }},

    {"ScheduledTask_StreamHeld_SignOut",
     Change::signOut,
     {"/client/task_result"},
     [](OwnerChangeTest& t) {
       t.fake.on("POST", "/api/native/chat/events", t.held(taskStream()));
       t.fake.on("POST", "/client/task_result", FakeReply::envelope());
       EngineDriver::pushFrame(
           t.app().chatEngine(),
           R"({"type":"scheduled_task","pending_task_id":41,"action_prompt":"写日报","name":"日报"})");
       ASSERT_TRUE(waitUntil([&] { return t.received("POST", "/api/native/chat/events"); }));
     },
     [](OwnerChangeTest& t) {
       EXPECT_NE(shown(t.app().state().bubbleMessage()), "定时任务完成 ✓")
           << "B was told of A's scheduled task";
     }},

    {"PolledTasks_BacklogHeld_SignOut",
     Change::signOut,
     {"/api/native/chat/events", "/client/task_result"},
     [](OwnerChangeTest& t) {
       t.fake.on("GET", "/api/native/pending_tasks",
                 t.held(FakeReply::json(QJsonArray{QJsonObject{
                     {"pending_task_id", 42}, {"action_prompt", "写周报"}, {"name", "周报"}}})));
       t.fake.on("POST", "/client/task_result", FakeReply::envelope());
       EngineDriver::fetchPendingTasks(t.app().chatEngine());
       ASSERT_TRUE(waitUntil([&] { return t.received("GET", "/api/native/pending_tasks"); }));
     },
     [](OwnerChangeTest& t) {
       EXPECT_TRUE(t.requestsTo("/api/native/chat/events").isEmpty()) << "A's backlog ran for B";
     }},

    {"TenantList_Held_SignOut",
     Change::signOut,
     {"tenant_list"},
     [](OwnerChangeTest& t) {
       // A has no team yet: the picker asks for A's teams, of which there is one.
       t.app().config().setTenantCode(std::nullopt);
       t.fake.onAction("tenant_list",
                       t.held(FakeReply::envelope(QJsonObject{
                           {"tenants", QJsonArray{QJsonObject{{"tenant_code", "team-X"},
                                                              {"tenant_name", "X 公司"}}}}})));
       t.pickerWindow = std::make_unique<QWidget>();
       t.picker = std::make_unique<TenantPickerPresenter>(t.app().state(), t.app().client(),
                                                          t.app().config(), t.app().settings(),
                                                          t.app().theme(), t.pickerWindow.get());
       t.picker->maybeShowTenantPicker();
       ASSERT_TRUE(waitUntil([&] { return t.received("POST", "tenant_list"); }));
     },
     [](OwnerChangeTest& t) {
       EXPECT_EQ(shown(t.app().config().tenantCode()), kUserB.tenant.toStdString());
       EXPECT_FALSE(t.app().settings().value(TenantPickerPresenter::completedKey).toBool());
       EXPECT_EQ(t.picker->sheet(), nullptr);
     }},

    {"ComposerPastedImage_SignOut",
     Change::signOut,
     {},
     [](OwnerChangeTest& t) {
       // Decoded off the main thread; the event loop does not run before the change.
       QImage picture(4, 4, QImage::Format_ARGB32);
       picture.fill(Qt::green);
       t.composer().addPastedImage(picture);
     },
     [](OwnerChangeTest& t) { EXPECT_TRUE(t.composer().pendingAttachments().isEmpty()); }},

    {"ComposerFile_SessionSwitch",
     Change::sessionSwitch,
     {},
     [](OwnerChangeTest& t) {
       t.showSession("composer-s1");
       t.composer().addFile(t.tempFile("report.pdf", "%PDF-1.4 A's report"));
     },
     [](OwnerChangeTest& t) { EXPECT_TRUE(t.composer().pendingAttachments().isEmpty()); }},

    {"ComposerHistoryImage_Held_TeamSwitch",
     Change::teamSwitch,
     {"/history/"},
     [](OwnerChangeTest& t) {
       t.fake.on("GET", "/history/a.png", t.held(FakeReply::raw(200, pngBytes(), "image/png")));
       auto* fetch = t.composer().findChild<HistoryImageFetch*>();
       ASSERT_NE(fetch, nullptr);
       QObject::connect(fetch, &HistoryImageFetch::finished, fetch,
                        [&t] { t.downloadEnded = true; });
       fetch->pickingSlot = QStringLiteral("main");
       fetch->downloadPicked(t.fake.baseURL() + "/history/a.png");
       ASSERT_TRUE(waitUntil([&] { return t.received("GET", "/history/a.png"); }));
     },
     [](OwnerChangeTest& t) {
       ASSERT_TRUE(waitUntil([&] { return t.downloadEnded; }));
       t.settle();
       EXPECT_TRUE(t.composer().pendingAttachments().isEmpty());
       EXPECT_TRUE(t.composer().skillSlotImageIds.isEmpty());
     }},

    {"PageChatAttach_Held_TeamSwitch",
     Change::teamSwitch,
     {"/page/"},
     [](OwnerChangeTest& t) {
       t.showSession("page-s1");
       t.fake.on("GET", "/page/result.png", t.held(FakeReply::raw(200, pngBytes(), "image/png")));
       ASSERT_TRUE(t.pageRequest("chat.attach", {{"url", t.fake.baseURL() + "/page/result.png"}}));
       ASSERT_TRUE(waitUntil([&] { return t.received("GET", "/page/result.png"); }));
     },
     [](OwnerChangeTest& t) {
       EXPECT_TRUE(t.app().state().pendingChatAttachments().isEmpty())
           << "the old team's page handed its image to the new team's chat";
       EXPECT_TRUE(t.composer().pendingAttachments().isEmpty());
     }},

    {"HistoryPage_Held_SessionSwitch",
     Change::sessionSwitch,
     {"/api/native/sessions/"},
     [](OwnerChangeTest& t) {
       t.fake.on("GET", historyPath("hist-s1"), t.held(historyPage("hist-s1")));
       t.app().conversations().switchConversation(OwnerChangeTest::conversation("hist-s1"));
       ASSERT_TRUE(waitUntil([&] { return t.received("GET", historyPath("hist-s1")); }));
     },
     [](OwnerChangeTest& t) {
       EXPECT_EQ(shown(t.app().chatEngine().currentSessionId()), kNextSession.toStdString());
       for (const ChatMessage& message : t.app().chatEngine().messages())
         EXPECT_FALSE(message.id.startsWith("hist-s1")) << message.id.toStdString();
     }},

    {"HistoryPage_Held_TeamSwitch",
     Change::teamSwitch,
     {"/api/native/sessions/"},
     [](OwnerChangeTest& t) {
       t.fake.on("GET", historyPath("hist-s2"), t.held(historyPage("hist-s2")));
       t.app().conversations().switchConversation(OwnerChangeTest::conversation("hist-s2"));
       ASSERT_TRUE(waitUntil([&] { return t.received("GET", historyPath("hist-s2")); }));
     },
     [](OwnerChangeTest& t) {
       for (const ChatMessage& message : t.app().chatEngine().messages())
         EXPECT_FALSE(message.id.startsWith("hist-s2")) << message.id.toStdString();
     }},

    {"VipPackage_Held_SignOut",
     Change::signOut,
     {"/api/v2/balance/vip_package"},
     [](OwnerChangeTest& t) {
       t.fake.on("GET", "/api/v2/balance/vip_package",
                 t.held(FakeReply::envelope(QJsonObject{{"id", 1},
                                                        {"packageName", QStringLiteral("甲的套餐")},
                                                        {"effectiveEnd", "2030-01-01"}})));
       t.app().state().refreshVipPackage();
       ASSERT_TRUE(waitUntil([&] { return t.received("GET", "/api/v2/balance/vip_package"); }));
     },
     [](OwnerChangeTest& t) {
       EXPECT_FALSE(t.app().state().vipPackage().has_value()) << "A's plan shown to B";
     }},

    {"Profile_Held_SignOut",
     Change::signOut,
     {"user_profile"},
     [](OwnerChangeTest& t) {
       t.fake.onAction("user_profile",
                       t.held(FakeReply::envelope(QJsonObject{
                           {"user_name", QStringLiteral("甲的新名字")}, {"tenant_cu", "cu_A"}})));
       t.app().state().refreshProfile(true);
       ASSERT_TRUE(waitUntil([&] { return t.received("POST", "user_profile"); }));
     },
     [](OwnerChangeTest& t) {
       EXPECT_EQ(shown(t.app().state().userName()), kUserB.name.toStdString());
       EXPECT_EQ(shown(t.app().config().userName()), kUserB.name.toStdString());
       EXPECT_EQ(shown(t.app().state().tenantUnionId()), "");
       EXPECT_EQ(shown(t.app().config().tenantUnionId()), "");
     }},
};

TEST_P(OwnerChangeTest, NothingOfTheOldOwnerReachesTheNewOne) {
  const Row& row = GetParam();
  row.start(*this);
  if (HasFatalFailure()) return;
  const qsizetype changedAt = fake.requests().size();
  changeOwner(row.change);
  if (HasFatalFailure()) return;
  release();
  settle();
  row.check(*this);

  const QList<RecordedRequest> all = fake.requests();
  for (qsizetype i = changedAt; i < all.size(); ++i) {
    const RecordedRequest& request = all[i];
    if (!onRoute(request, row.routes)) continue;
    EXPECT_FALSE(carriesToken(request, kUserB.token))
        << "A's work went out with B's token: " << request.method.constData() << ' '
        << request.path.toStdString() << ' ' << request.action().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(OwnerChange, OwnerChangeTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
