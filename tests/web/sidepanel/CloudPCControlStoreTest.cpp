// The cloud-PC control store against the fake service: switches of control with their
// enlargement, reload and hand-back sentence, failures and their toasts, state polls and the
// view that closes once. The chat engine's parts are recording functions.
#include "FakeSidePanelChat.h"
#include "support/ClientRig.h"
#include "support/ClosedPort.h"
#include "support/LogCapture.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"
#include "web/sidepanel/CloudPCControlStore.h"
#include "web/sidepanel/SidePanelTab.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Controller = CloudPCControl::Controller;

const QString kToken = QStringLiteral("V1ew_tok-0123456789abcdefABCDEF0123");
const QString kSession = QStringLiteral("sess-0123456789");

class CloudPCControlStoreTest : public ::testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    config->setDeviceId(QStringLiteral("device-1"));
    keychain.save(QStringLiteral("tok-1"), KeychainManager::deviceTokenKey);
    client->setCachedToken(QStringLiteral("tok-1"));
    endpoint = std::make_unique<MovableEndpoint>(*client);
    remake();
  }

  // A fresh store, as after a restart; the recorded chat and toasts start again.
  void remake() {
    toasts.clear();
    sent.clear();
    FakeSidePanelChat chat;
    chat.currentSessionId = [this] { return current; };
    chat.isSessionBusy = [this](const QString& id) { return busy.contains(id); };
    chat.isLocalAgentSession = [this](const QString& id) { return local.contains(id); };
    chat.sendToLocalAgent = [this](const QString& text) { sent << "local:" + text; };
    chat.sendToServerAgent = [this](const QString& text) { sent << "server:" + text; };
    store = std::make_unique<CloudPCControlStore>(CloudPCControlStore::Environment{
        .endpoint = *endpoint,
        .session = network,
        .showBubble =
            [this](const QString& message, BubbleColor color, double seconds) {
              toasts << QStringLiteral("%1 %2s %3")
                            .arg(color == BubbleColor::info ? "info" : "warning")
                            .arg(seconds)
                            .arg(message);
            },
        .chat = FakeSidePanelChat::make(std::move(chat)),
        .identity = [this] { return who; }});
  }

  SidePanelTab tab(const QString& url = {}) const {
    SidePanelTab made;
    made.id = QStringLiteral("t1");
    made.kind = SidePanelKind::cloudPC;
    made.url = url.isEmpty() ? fake.baseURL() + CloudPCControlStore::viewPathPrefix + kToken : url;
    return made;
  }
  qsizetype requestsTo(const char* path) const {
    qsizetype count = 0;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == QLatin1String(path)) ++count;
    return count;
  }
  // One switch of the tab answered with `reply`, waited for to its end.
  void switchControl(bool toUser, const FakeReply& reply,
                     const PanelOwner& owner = PanelOwner::session(kSession)) {
    fake.on("POST", CloudPCControlStore::controlPath, reply);
    store->requestControl(toUser, tab(), owner, [this] { ++reloads; });
    ASSERT_TRUE(store->inFlight("t1"));
    ASSERT_TRUE(waitUntil([&] { return !store->inFlight("t1"); }, FakeService::kDefaultWait));
  }
  // One poll of the tab answered with `reply`; its answer.
  std::optional<bool> poll(const FakeReply& reply) {
    fake.on("POST", CloudPCControlStore::statePath, reply);
    std::optional<bool> answer;
    store->pollState(tab(), [&answer](bool closed) { answer = closed; });
    if (!waitUntil([&] { return answer.has_value(); }, FakeService::kDefaultWait)) return {};
    return answer;
  }
  static FakeReply switched(const char* controller) {
    return FakeReply::json(QJsonObject{{"ok", true}, {"controller", controller}});
  }
  static FakeReply state(bool running, const QJsonValue& controller = QJsonValue::Undefined) {
    QJsonObject body{{"ok", true}, {"running", running}};
    if (!controller.isUndefined()) body.insert("controller", controller);
    return FakeReply::json(body);
  }

  QNetworkAccessManager network;
  std::unique_ptr<MovableEndpoint> endpoint;
  std::unique_ptr<CloudPCControlStore> store;
  std::optional<QString> current = kSession;
  QSet<QString> busy, local;
  QStringList toasts, sent;
  int reloads = 0;
  QString who = QStringLiteral("tenant-1");
};

TEST_F(CloudPCControlStoreTest, TwoQuickClicksSendOneRequest) {
  auto gate = std::make_shared<StreamGate>();
  fake.on(
      "POST", CloudPCControlStore::controlPath,
      FakeReply::stream({R"({"ok":true,"controller":"user"})"}, "application/json").gatedBy(gate));
  QSignalSpy changes(store.get(), &CloudPCControl::changed);
  store->requestControl(true, tab(), PanelOwner::session(kSession), {});
  store->requestControl(true, tab(), PanelOwner::session(kSession), {});
  ASSERT_TRUE(fake.waitForRequests(1));
  EXPECT_TRUE(store->inFlight("t1"));
  EXPECT_EQ(changes.size(), 1);
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return !store->inFlight("t1"); }, FakeService::kDefaultWait));
  EXPECT_EQ(requestsTo(CloudPCControlStore::controlPath), 1);
  EXPECT_EQ(store->controller("t1"), Controller::user);

  const RecordedRequest request = fake.requests().constFirst();
  EXPECT_EQ(request.json(), (QJsonObject{{"view_token", kToken}, {"controller", "user"}}));
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  expectCommonHeaders(request, "tok-1", {});
}

TEST_F(CloudPCControlStoreTest, ASwitchAppliesWhatTheServiceChose) {
  struct Case {
    const char* name;
    bool toUser;
    const char* replied;
    PanelOwner owner = PanelOwner::session(kSession);
    std::optional<QString> current = kSession;
    QSet<QString> busy = {};
    QSet<QString> local = {};
    // What follows.
    Controller controller;
    bool enlarged;
    int reloads;
    QStringList sent;
    QStringList toasts;
    QString log;
  };
  const QString sentence = CloudPCControlStore::handbackText();
  const QString sayGoOn =
      QStringLiteral("info 3s 已交还给 AI。回到这个对话说一声「继续」，AI 才会接着做");
  const QList<Case> cases{
      {.name = "take over, the user gets it",
       .toUser = true,
       .replied = "user",
       .controller = Controller::user,
       .enlarged = true,
       .reloads = 1,
       .log = "控制方 → user tab=t1"},
      {.name = "take over, the service keeps the AI",
       .toUser = true,
       .replied = "ai",
       .controller = Controller::ai,
       .enlarged = false,
       .reloads = 0,
       .log = "控制方 → ai tab=t1"},
      {.name = "hand back into the current idle session",
       .toUser = false,
       .replied = "ai",
       .controller = Controller::ai,
       .enlarged = false,
       .reloads = 1,
       .sent = {"server:" + sentence},
       .log = "交还后发一句 → 会话 sess-012"},
      {.name = "hand back into a folder session",
       .toUser = false,
       .replied = "ai",
       .local = {kSession},
       .controller = Controller::ai,
       .enlarged = false,
       .reloads = 1,
       .sent = {"local:" + sentence}},
      {.name = "hand back while another session is current",
       .toUser = false,
       .replied = "ai",
       .current = QStringLiteral("other"),
       .controller = Controller::ai,
       .enlarged = false,
       .reloads = 1,
       .toasts = {sayGoOn},
       .log = "交还后那句没发：session_not_foreground"},
      {.name = "hand back with no session shown",
       .toUser = false,
       .replied = "ai",
       .current = std::nullopt,
       .controller = Controller::ai,
       .enlarged = false,
       .reloads = 1,
       .toasts = {sayGoOn},
       .log = "交还后那句没发：session_not_foreground"},
      {.name = "hand back while the session answers",
       .toUser = false,
       .replied = "ai",
       .busy = {kSession},
       .controller = Controller::ai,
       .enlarged = false,
       .reloads = 1,
       .toasts = {sayGoOn},
       .log = "交还后那句没发：session_busy"},
      {.name = "hand back from a project's tab",
       .toUser = false,
       .replied = "ai",
       .owner = PanelOwner::project("p1"),
       .controller = Controller::ai,
       .enlarged = false,
       .reloads = 1,
       .toasts = {sayGoOn},
       .log = "交还后那句没发：no_session"},
      {.name = "hand back, the service keeps the user",
       .toUser = false,
       .replied = "user",
       .controller = Controller::user,
       .enlarged = true,
       .reloads = 0},
  };
  for (const Case& c : cases) {
    remake();
    reloads = 0;
    current = c.current;
    busy = c.busy;
    local = c.local;
    // A hand-back starts from the user's enlarged screen.
    if (!c.toUser) store->setEnlarged(true, "t1");
    LogCapture log(QStringLiteral("CloudPC"));
    switchControl(c.toUser, switched(c.replied), c.owner);
    EXPECT_EQ(store->controller("t1"), c.controller) << c.name;
    EXPECT_EQ(store->isEnlarged("t1"), c.enlarged) << c.name;
    EXPECT_EQ(reloads, c.reloads) << c.name;
    EXPECT_EQ(sent, c.sent) << c.name;
    EXPECT_EQ(toasts, c.toasts) << c.name;
    if (!c.log.isEmpty()) EXPECT_TRUE(log.messages().contains(c.log)) << c.name;
  }
}

TEST_F(CloudPCControlStoreTest, AFailedSwitchNamesItsReasonAndChangesNothing) {
  struct Case {
    const char* name;
    FakeReply reply;
    QString reason;
    QString toast;
  };
  const auto retry = [](const QString& reason) {
    return QStringLiteral("warning 3s 没切换成功（") + reason + QStringLiteral("），请稍后再试");
  };
  const QList<Case> cases{
      {"shut down", FakeReply::json(QJsonObject{{"ok", false}, {"reason", "not_running"}}),
       "not_running", QStringLiteral("warning 3s 这台云电脑已关闭")},
      {"status 500 without a body", FakeReply::raw(500, ""), "http_500", retry("http_500")},
      {"the service's reason", FakeReply::json(QJsonObject{{"ok", false}, {"reason", "busy"}}),
       "busy", retry("busy")},
      {"ok false without a reason", FakeReply::json(QJsonObject{{"ok", false}}), "http_200",
       retry("http_200")},
      {"another controller", switched("boss"), "http_200", retry("http_200")},
      {"not json", FakeReply::raw(200, "nope"), "http_200", retry("http_200")},
  };
  store->setEnlarged(true, "t1");
  switchControl(true, switched("user"));
  for (const Case& c : cases) {
    toasts.clear();
    reloads = 0;
    LogCapture log(QStringLiteral("CloudPC"));
    switchControl(false, c.reply);
    EXPECT_EQ(toasts, QStringList{c.toast}) << c.name;
    EXPECT_TRUE(
        log.messages().contains("⚠️ 切换控制失败 want=ai tab=t1 reason=" + c.reason))
        << c.name;
    EXPECT_EQ(store->controller("t1"), Controller::user) << c.name;
    EXPECT_TRUE(store->isEnlarged("t1")) << c.name;
    EXPECT_EQ(reloads, 0) << c.name;
    EXPECT_TRUE(sent.isEmpty()) << c.name;
  }
}

TEST_F(CloudPCControlStoreTest, AnUnreachableServiceIsNamedByTheKindOfFailure) {
  const ClosedPort closed;
  ASSERT_NE(closed.port(), 0);
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(closed.port());
  endpoint->base = base;
  store->requestControl(true, tab(base + CloudPCControlStore::viewPathPrefix + kToken),
                        PanelOwner::session(kSession), {});
  ASSERT_TRUE(waitUntil([&] { return !store->inFlight("t1"); }, FakeService::kDefaultWait));
  EXPECT_EQ(toasts, QStringList{"warning 3s 没切换成功（ConnectionRefusedError），请稍后再试"});
  EXPECT_EQ(store->controller("t1"), std::nullopt);
}

TEST_F(CloudPCControlStoreTest, AnAddressThatIsNoCloudPCViewSendsNothing) {
  const QStringList addresses{
      "https://elsewhere.test" + QString(CloudPCControlStore::viewPathPrefix) + kToken,
      fake.baseURL() + CloudPCControlStore::viewPathPrefix + "short",
      fake.baseURL() + "/api/native/cloud_pc/other/" + kToken,
  };
  for (const QString& address : addresses) {
    toasts.clear();
    LogCapture log(QStringLiteral("CloudPC"));
    store->requestControl(true, tab(address), PanelOwner::session(kSession), {});
    EXPECT_FALSE(store->inFlight("t1"));
    EXPECT_EQ(toasts, QStringList{"warning 3s 这个页面不是云电脑，没法接管"})
        << address.toStdString();
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0].level, "warn");
    EXPECT_TRUE(log.messages()[0].startsWith(
        "⚠️ 控制请求没发：tab t1 的地址不是云电脑派发地址 url="));
    std::optional<bool> polled;
    store->pollState(tab(address), [&](bool closed) { polled = closed; });
    EXPECT_EQ(polled, false);
  }
  // The log shows a view token cut short.
  LogCapture log(QStringLiteral("CloudPC"));
  endpoint->base = QStringLiteral("https://other.test");
  store->requestControl(true, tab(), PanelOwner::session(kSession), {});
  EXPECT_EQ(
      log.messages(),
      QStringList{"⚠️ 控制请求没发：tab t1 的地址不是云电脑派发地址 url=" +
                  fake.baseURL() + CloudPCControlStore::viewPathPrefix + kToken.left(6) + "..."});
  EXPECT_TRUE(fake.requests().isEmpty());
}

TEST_F(CloudPCControlStoreTest, StatePollsFollowTheServiceOrChangeNothing) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::optional<Controller> controller;
    QString log;
  };
  const auto unanswered = [](const char* reason) {
    return QStringLiteral("问云电脑状态没拿到答复 tab=t1 reason=") + reason +
           QStringLiteral("（不改显示，下一轮再问）");
  };
  const QList<Case> cases{
      {"the user controls", state(true, "user"), Controller::user,
       "控制方以服务端为准 → user tab=t1"},
      {"the same again", state(true, "user"), Controller::user, {}},
      {"another controller", state(true, "boss"), Controller::user, unanswered("bad_controller")},
      {"no controller", state(true), Controller::user, unanswered("bad_controller")},
      {"the service's reason", FakeReply::json(QJsonObject{{"ok", false}, {"reason", "expired"}}),
       Controller::user, unanswered("expired")},
      {"status 500", FakeReply::raw(500, ""), Controller::user, unanswered("http_500")},
      {"the AI controls", state(true, "ai"), Controller::ai, "控制方以服务端为准 → ai tab=t1"},
  };
  for (const Case& c : cases) {
    LogCapture log(QStringLiteral("CloudPC"));
    EXPECT_EQ(poll(c.reply), false) << c.name;
    EXPECT_EQ(store->controller("t1"), c.controller) << c.name;
    EXPECT_EQ(log.messages(), c.log.isEmpty() ? QStringList{} : QStringList{c.log}) << c.name;
    EXPECT_FALSE(store->isClosed(tab())) << c.name;
  }
  const QJsonObject asked = fake.requests().constLast().json();
  EXPECT_EQ(asked, (QJsonObject{{"view_token", kToken}}));
  expectCommonHeaders(fake.requests().constLast(), "tok-1", {});
}

TEST_F(CloudPCControlStoreTest, AStoppedCloudPCClosesOnceAndIsNotAskedAgain) {
  LogCapture log(QStringLiteral("CloudPC"));
  QSignalSpy changes(store.get(), &CloudPCControl::changed);
  EXPECT_EQ(poll(state(false)), true);
  EXPECT_TRUE(store->isClosed(tab()));
  EXPECT_EQ(changes.size(), 1);
  EXPECT_EQ(log.messages(),
            QStringList{"云电脑已关 tab=t1（服务端 running:false）→ 切到已关闭页、停止轮询"});
  EXPECT_EQ(poll(state(false)), false);
  EXPECT_EQ(requestsTo(CloudPCControlStore::statePath), 1);
  // Another tab of the same view is closed too; a switch is still asked for.
  SidePanelTab other = tab();
  other.id = QStringLiteral("t2");
  EXPECT_TRUE(store->isClosed(other));
  switchControl(true, FakeReply::json(QJsonObject{{"ok", false}, {"reason", "not_running"}}));
  EXPECT_EQ(requestsTo(CloudPCControlStore::controlPath), 1);
}

TEST_F(CloudPCControlStoreTest, APollDuringASwitchLeavesTheControllerToTheSwitch) {
  auto gate = std::make_shared<StreamGate>();
  fake.on(
      "POST", CloudPCControlStore::controlPath,
      FakeReply::stream({R"({"ok":true,"controller":"user"})"}, "application/json").gatedBy(gate));
  store->requestControl(true, tab(), PanelOwner::session(kSession), {});
  ASSERT_TRUE(fake.waitForRequests(1));
  EXPECT_EQ(poll(state(true, "ai")), false);
  EXPECT_EQ(store->controller("t1"), std::nullopt);
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return !store->inFlight("t1"); }, FakeService::kDefaultWait));
  EXPECT_EQ(store->controller("t1"), Controller::user);
}

TEST_F(CloudPCControlStoreTest, EnlargingLogsEachChangeOnce) {
  LogCapture log(QStringLiteral("CloudPC"));
  QSignalSpy changes(store.get(), &CloudPCControl::changed);
  store->setEnlarged(true, "t1");
  store->setEnlarged(true, "t1");
  store->setEnlarged(false, "t1");
  store->setEnlarged(false, "t1");
  EXPECT_EQ(log.messages(), (QStringList{"画面放大 tab=t1", "画面还原 tab=t1"}));
  EXPECT_EQ(changes.size(), 2);
}

TEST_F(CloudPCControlStoreTest, AnswersToAnEarlierAccountAreDropped) {
  auto gate = std::make_shared<StreamGate>();
  fake.on(
      "POST", CloudPCControlStore::controlPath,
      FakeReply::stream({R"({"ok":true,"controller":"user"})"}, "application/json").gatedBy(gate));
  store->requestControl(true, tab(), PanelOwner::session(kSession), [this] { ++reloads; });
  ASSERT_TRUE(fake.waitForRequests(1));
  who = QStringLiteral("tenant-2");
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return !store->inFlight("t1"); }, FakeService::kDefaultWait));
  EXPECT_EQ(store->controller("t1"), std::nullopt);
  EXPECT_FALSE(store->isEnlarged("t1"));
  EXPECT_EQ(reloads, 0);
  EXPECT_TRUE(toasts.isEmpty());

  auto pollGate = std::make_shared<StreamGate>();
  fake.on(
      "POST", CloudPCControlStore::statePath,
      FakeReply::stream({R"({"ok":true,"running":false})"}, "application/json").gatedBy(pollGate));
  std::optional<bool> closed;
  store->pollState(tab(), [&closed](bool value) { closed = value; });
  ASSERT_TRUE(fake.waitForRequests(2));
  who = QStringLiteral("tenant-3");
  pollGate->open();
  ASSERT_TRUE(waitUntil([&] { return closed.has_value(); }, FakeService::kDefaultWait));
  EXPECT_FALSE(*closed);
  EXPECT_FALSE(store->isClosed(tab()));
}

}  // namespace
