// The side panel page bridge against real pages served by the fake service over TLS under the
// hosts of *.velto.test: messages posted by the pages, answers and events read back from them.
#include "../sidepanel/FakeSidePanelBridgeNeighbours.h"
#include "../sidepanel/FakeSidePanelChat.h"
#include "support/FakeService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "web/WebProfile.h"
#include "web/host/WebView.h"
#include "web/sidepanel/SidePanelBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>

#include <gtest/gtest.h>

extern FakeService* webTestService;

namespace {

using namespace std::chrono_literals;

const QString kAPI = QStringLiteral("https://api.velto.test");
const QString kLiveReport = kAPI + "/r/live/s1";
const QString kOwnApp = QStringLiteral("https://docs.velto.test/app");
const QString kPlatformHome = QStringLiteral("https://kzq.velto.test/home");
const QString kFirmReport = QStringLiteral("https://firm.velto.test/report");
const QString kOutside = QStringLiteral("https://outside.velto.test/page");

PanelHosts bridgeHosts() {
  PanelHosts hosts;
  hosts.reportHosts = {"kzq.velto.test", "firm.velto.test"};
  hosts.platformHomeHost = "kzq.velto.test";
  hosts.ownAppHosts = {"docs.velto.test"};
  return hosts;
}

// A page that keeps what the app hands it: replies, events and push envelopes.
QByteArray tabPage(const QByteArray& extra = {}) {
  return "<!doctype html><html><head><meta charset=utf-8><script>"
         "window.__replies=[];window.__veltoPanelReply=function(r){window.__replies.push(r);};"
         "window.__events=[];window.__veltoPanelEvent=function(e){window.__events.push(e.type);};"
         "window.__pushes=[];window.__VELTO_WEB__={receive:function(t){"
         "window.__pushes.push(JSON.parse(t));}};"
         "function post(name,body){window.webkit.messageHandlers[name].postMessage(body);}"
         "</script></head><body>" +
         extra + "</body></html>";
}

// Keeps every message a page posts, as the tab's coordinator would hand it on.
class RecordingHandler : public ScriptMessageHandler {
 public:
  void didReceiveScriptMessage(const ScriptMessage& message) override { messages << message; }
  QList<ScriptMessage> messages;
};

// What the bridge did to the rest of the app.
struct AppSide {
  std::optional<QString> currentSession = QString("S1");
  bool busy = false;
  bool local = false;
  QStringList localSends, serverSends, bubbles, links, closed, titles;
  std::optional<QString> token = QString("dev-token");
  std::optional<QString> tenant = QString("acme");
  QList<SidePanelPooledPage> pages;
};

class SidePanelBridgeWebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(webTestService, nullptr);
    webTestService->on("GET", "/*", FakeReply::raw(200, tabPage(), "text/html"));
    profile = WebProfile::shared(temporaryHome() + QStringLiteral("/web"));
    SidePanelBridgeEnvironment env;
    env.hosts = bridgeHosts();
    env.apiBase = [] { return kAPI; };
    env.deviceToken = [this] { return app.token; };
    env.tenantCode = [this] { return app.tenant; };
    env.appVersion = "2.0.0";
    FakeSidePanelChat chat;
    chat.currentSessionId = [this] { return app.currentSession; };
    chat.isSessionBusy = [this](const QString&) { return app.busy; };
    chat.isLocalAgentSession = [this](const QString&) { return app.local; };
    chat.sendToLocalAgent = [this](const QString& text) { app.localSends << text; };
    chat.sendToServerAgent = [this](const QString& text) { app.serverSends << text; };
    env.chat = FakeSidePanelChat::make(std::move(chat));
    FakeSidePanelBridgeNeighbours neighbours;
    neighbours.showBubble = [this](const QString& text, BubbleColor color, double seconds) {
      EXPECT_EQ(color, BubbleColor::warning);
      EXPECT_EQ(seconds, 3);
      app.bubbles << text;
    };
    neighbours.routeLink = [this](const QUrl& link) { app.links << link.toString(); };
    neighbours.closeTab = [this](const PanelOwner& owner, const QString& tab) {
      app.closed << owner.key() + "/" + tab;
    };
    neighbours.setTabTitle = [this](const PanelOwner& owner, const QString& tab,
                                    const QString& title) {
      app.titles << owner.key() + "/" + tab + "=" + title;
    };
    neighbours.pooledPage = [this](const QString& tab) -> std::optional<SidePanelPooledPage> {
      const int index = tab.mid(1).toInt();
      if (index < 0 || index >= app.pages.size()) return std::nullopt;
      return app.pages.at(index);
    };
    neighbours.pooledPages = [this] { return app.pages; };
    bridge.emplace(env);
    FakeSidePanelBridgeNeighbours::bindTo(*bridge, std::move(neighbours));
  }

  // A tab's web view with the four handlers, showing `address`.
  std::unique_ptr<WebView> makeView(const QString& address) {
    auto view = std::make_unique<WebView>(profile);
    for (const char* name : {"veltoPanel", "veltoLive", "veltoH5Close", "veltoNative"})
      view->addScriptMessageHandler(name, recorder);
    view->resize(400, 300);
    view->show();
    EXPECT_TRUE(load(*view, address)) << address.toStdString();
    return view;
  }
  bool load(WebView& view, const QString& address) {
    bool done = false, ok = false;
    const auto connection =
        QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool success) {
          done = true;
          ok = success;
        });
    view.loadURL(QUrl(address));
    const bool finished = waitUntil([&] { return done; }, 20s);
    QObject::disconnect(connection);
    return finished && ok;
  }
  QVariant eval(WebView& view, const QString& script) {
    QVariant out;
    bool done = false;
    view.evaluate(script, [&](const QVariant& value) {
      out = value;
      done = true;
    });
    waitUntil([&] { return done; }, 10s);
    return out;
  }
  QJsonArray read(WebView& view, const QString& global) {
    return QJsonDocument::fromJson(
               eval(view, "JSON.stringify(window." + global + ")").toString().toUtf8())
        .array();
  }
  // The messages the page posted when it ran `script`.
  QList<ScriptMessage> posted(WebView& view, const QString& script, int count) {
    recorder->messages.clear();
    eval(view, script + ";1");
    EXPECT_TRUE(waitUntil([&] { return recorder->messages.size() >= count; }, 10s));
    return recorder->messages;
  }
  ScriptMessage postedOne(WebView& view, const QString& script) {
    const QList<ScriptMessage> messages = posted(view, script, 1);
    return messages.isEmpty() ? ScriptMessage{} : messages.first();
  }
  // The replies the page has, once `count` have come.
  QJsonArray replies(WebView& view, int count) {
    EXPECT_TRUE(waitUntil([&] { return read(view, "__replies").size() >= count; }, 10s));
    const QJsonArray all = read(view, "__replies");
    eval(view, "window.__replies=[];1");
    return all;
  }

  QWebEngineProfile* profile = nullptr;
  std::shared_ptr<RecordingHandler> recorder = std::make_shared<RecordingHandler>();
  AppSide app;
  std::optional<SidePanelBridge> bridge;
};

SidePanelTabContext tabOf(SidePanelKind kind, const QString& session = "S1") {
  return {PanelOwner::session(session), QString("t1"), kind};
}

// One panel envelope per action, each with its action as id.
const char* const kEveryAction =
    "post('veltoPanel',{v:1,id:'send_message',action:'send_message',payload:{text:'hi'}});"
    "post('veltoPanel',{v:1,id:'handoff',action:'handoff',payload:{reportId:['r1']}});"
    "post('veltoPanel',{v:1,id:'close',action:'close'});"
    "post('veltoPanel',{v:1,id:'set_title',action:'set_title',payload:{title:'T'}});"
    "post('veltoPanel',{v:1,id:'auth.request',action:'auth.request'})";

TEST_F(SidePanelBridgeWebTest, EveryActionKindAndTierIsGatedAndAnsweredOnTheRealPage) {
  struct Page {
    QString address;
    PanelOriginTier tier;
    bool tokenHost;
  };
  const Page pages[] = {
      {kLiveReport, PanelOriginTier::ownReport, false},
      {kOwnApp, PanelOriginTier::ownApp, true},
      {kPlatformHome, PanelOriginTier::ownApp, true},
      {kFirmReport, PanelOriginTier::ownApp, false},
      {kOutside, PanelOriginTier::thirdParty, false},
      // The API server's live report on another port is no report of it.
      {"https://api.velto.test:8443/r/live/s1", PanelOriginTier::thirdParty, false},
  };
  for (const Page& page : pages) {
    auto view = makeView(page.address);
    const QList<ScriptMessage> messages = posted(*view, kEveryAction, 5);
    ASSERT_EQ(messages.size(), 5) << page.address.toStdString();
    for (const SidePanelKind kind : SidePanelKinds::allCases()) {
      const QSet<QString> allowed = SidePanelBridge::allowedActions(kind, page.tier);
      for (const ScriptMessage& message : messages) bridge->receive(message, tabOf(kind));
      const QJsonArray answers = replies(*view, 5);
      ASSERT_EQ(answers.size(), 5);
      for (const QJsonValue& value : answers) {
        const QJsonObject answer = value.toObject();
        const QString action = answer.value("id").toString();
        const std::string where =
            (page.address + " " + SidePanelKinds::rawValue(kind) + " " + action).toStdString();
        if (!allowed.contains(action)) {
          EXPECT_EQ(answer, (QJsonObject{{"id", action}, {"ok", false}, {"error", "forbidden"}}))
              << where;
          continue;
        }
        if (action == "auth.request" && !page.tokenHost) {
          EXPECT_EQ(answer.value("error").toString(), "no_credential") << where;
          continue;
        }
        EXPECT_TRUE(answer.value("ok").toBool()) << where;
        if (action == "send_message") {
          EXPECT_EQ(answer.value("data"), (QJsonObject{{"session_id", "S1"}})) << where;
        }
        if (action == "auth.request") {
          EXPECT_EQ(answer.value("data"), (QJsonObject{{"type", "auth.grant"},
                                                       {"deviceToken", "dev-token"},
                                                       {"tenantCode", "acme"},
                                                       {"tenantId", ""}}))
              << where;
        }
      }
    }
  }
  // Only the allowed ones did anything: report tabs of both own tiers and web tabs of own_app
  // sent "hi"; every own-tier kind closed and retitled.
  EXPECT_EQ(app.serverSends.size(), 1 + 3 * 2);
  EXPECT_EQ(app.links.size(), 4);
  EXPECT_EQ(app.closed.size(), 4 * 5);
  EXPECT_EQ(app.titles.size(), 4 * 5);
  EXPECT_EQ(app.links.first(), "velto://handoff?from=S1&reports=r1");
}

TEST_F(SidePanelBridgeWebTest, ActionsAnswerTheirCodesToasts) {
  auto view = makeView(kLiveReport);
  struct Case {
    QString body;
    QString session;
    std::optional<QString> current;
    bool busy;
    QJsonObject answer;
    QStringList bubbles;
  };
  const QString text4000(4000, u'字');
  const QJsonObject ok{{"id", "q"}, {"ok", true}};
  const QJsonObject sent{{"id", "q"}, {"ok", true}, {"data", QJsonObject{{"session_id", "S1"}}}};
  const auto error = [](const char* code) {
    return QJsonObject{{"id", "q"}, {"ok", false}, {"error", code}};
  };
  const QString notForeground = "这句要发到报告所在的会话，请先切回那个会话再点";
  const QString noSession = "找不到这份报告所在的会话，没能转过去";
  const Case cases[] = {
      {"{v:1,id:'q',action:'send_message',payload:{text:'" + text4000 + "'}}",
       "S1",
       "S1",
       false,
       sent,
       {}},
      {"{v:1,id:'q',action:'send_message',payload:{text:'" + text4000 + "x'}}",
       "S1",
       "S1",
       false,
       error("invalid_payload"),
       {}},
      {"{v:1,id:'q',action:'send_message',payload:{text:''}}",
       "S1",
       "S1",
       false,
       error("invalid_payload"),
       {}},
      {"{v:1,id:'q',action:'send_message',payload:{text:5}}",
       "S1",
       "S1",
       false,
       error("invalid_payload"),
       {}},
      {"{v:1,id:'q',action:'send_message',payload:{text:'hi'}}",
       "S1",
       "S2",
       false,
       error("session_not_foreground"),
       {notForeground}},
      {"{v:1,id:'q',action:'send_message',payload:{text:'hi'}}",
       "S1",
       std::nullopt,
       false,
       error("session_not_foreground"),
       {notForeground}},
      {"{v:1,id:'q',action:'send_message',payload:{text:'hi'}}",
       "",
       "S1",
       false,
       error("no_session"),
       {}},
      {"{v:1,id:'q',action:'send_message',payload:{text:'hi'}}",
       "S1",
       "S1",
       true,
       error("session_busy"),
       {}},
      {"{v:1,id:'q',action:'handoff',payload:{reportId:[]}}",
       "S1",
       "S1",
       false,
       error("invalid_payload"),
       {noSession}},
      {"{v:1,id:'q',action:'handoff',payload:{reportId:['" + QString(65, u'a') + "']}}",
       "S1",
       "S1",
       false,
       error("invalid_payload"),
       {noSession}},
      {"{v:1,id:'q',action:'handoff',payload:{reportId:['a/b']}}",
       "S1",
       "S1",
       false,
       error("invalid_payload"),
       {noSession}},
      {"{v:1,id:'q',action:'handoff',payload:{reportId:['a',3,'b']}}", "S1", "S1", false, ok, {}},
      {"{v:1,id:'q',action:'set_title',payload:{title:''}}",
       "S1",
       "S1",
       false,
       error("invalid_payload"),
       {}},
      {"{v:1,id:'q',action:'set_title',payload:{title:'" + QString(100, u'标') + "'}}",
       "S1",
       "S1",
       false,
       ok,
       {}},
      {"{v:1,id:'q',action:'close'}", "S1", "S1", false, ok, {}},
  };
  for (const Case& c : cases) {
    app = AppSide{};
    app.currentSession = c.current;
    app.busy = c.busy;
    const ScriptMessage message = postedOne(*view, "post('veltoPanel'," + c.body + ")");
    SidePanelTabContext tab = tabOf(SidePanelKind::report, c.session);
    if (c.session.isEmpty()) tab.owner = PanelOwner::project("P1");
    bridge->receive(message, tab);
    const QJsonArray answers = replies(*view, 1);
    ASSERT_EQ(answers.size(), 1) << c.body.left(80).toStdString();
    EXPECT_EQ(answers.at(0).toObject(), c.answer) << c.body.left(80).toStdString();
    EXPECT_EQ(app.bubbles, c.bubbles) << c.body.left(80).toStdString();
  }
  // The last three cases left their marks.
  EXPECT_EQ(app.closed, QStringList{"s:S1/t1"});
}

TEST_F(SidePanelBridgeWebTest, SideEffectsOfSendHandoffAndTitle) {
  auto view = makeView(kLiveReport);
  LogCapture log(QStringLiteral("SidePanelBridge"));
  app.local = true;
  bridge->receive(postedOne(*view,
                            "post('veltoPanel',{v:1,action:'send_message',"
                            "payload:{text:'" +
                                QString(50, u'a') + "'}})"),
                  tabOf(SidePanelKind::report));
  EXPECT_EQ(app.localSends, QStringList{QString(50, u'a')});
  EXPECT_TRUE(app.serverSends.isEmpty());

  bridge->receive(postedOne(*view, "post('veltoPanel',{v:1,action:'set_title',payload:{title:'" +
                                       QString(100, u'标') + "'}})"),
                  tabOf(SidePanelKind::report));
  EXPECT_EQ(app.titles, QStringList{"s:S1/t1=" + QString(80, u'标')});

  // A publish of a live report asks its session for a share page and is never answered.
  app.local = false;
  bridge->receive(postedOne(*view, "post('veltoLive',{action:'publish',reportIds:['a','b']})"),
                  tabOf(SidePanelKind::report));
  EXPECT_EQ(app.serverSends, QStringList{"把报告 a,b 做成分享页"});
  bridge->receive(postedOne(*view, "post('veltoLive',{action:'handoff',reportIds:['a']})"),
                  tabOf(SidePanelKind::report));
  EXPECT_EQ(app.links, QStringList{"velto://handoff?from=S1&reports=a"});
  bridge->receive(postedOne(*view, "post('veltoH5Close',{})"), tabOf(SidePanelKind::report));
  EXPECT_EQ(app.closed, QStringList{"s:S1/t1"});
  // A request without an id is carried out and not answered.
  eval(*view, "1");
  EXPECT_TRUE(read(*view, "__replies").isEmpty());

  EXPECT_EQ(log.messages(),
            (QStringList{"send_message → 会话 S1（tab 所属）tab=t1 via=panel len=50",
                         "send_message → 会话 S1（tab 所属）tab=t1 via=alias(\"veltoLive\") len=13",
                         "handoff ids=a from=S1 tab=t1 via=alias(\"veltoLive\")",
                         "close tab=t1 via=alias(\"veltoH5Close\")"}));
}

TEST_F(SidePanelBridgeWebTest, LiveReportMessagesCountOnlyFromTheAPIServersOwnReportPages) {
  LogCapture log(QStringLiteral("SidePanelBridge"));
  // A business-platform page is own_app, but its live-report messages are not a report's.
  for (const QString& address : {kPlatformHome, kFirmReport}) {
    auto view = makeView(address);
    bridge->receive(postedOne(*view, "post('veltoLive',{action:'publish',reportIds:['a']})"),
                    tabOf(SidePanelKind::report));
  }
  auto other = makeView("https://api.velto.test:8443/r/live/s1");
  bridge->receive(postedOne(*other, "post('veltoLive',{action:'publish',reportIds:['a']})"),
                  tabOf(SidePanelKind::report));
  EXPECT_TRUE(app.serverSends.isEmpty());
  ASSERT_EQ(log.messages().size(), 3);
  EXPECT_EQ(log.messages().at(0),
            "🔒 拒绝 alias(\"veltoLive\") send_message：not_live_report tab=t1 kind=report "
            "page=https://kzq.velto.test/home");
  EXPECT_EQ(log.messages().at(2),
            "🔒 拒绝 alias(\"veltoLive\") send_message：origin=third_party tab=t1 kind=report "
            "page=https://api.velto.test:8443/r/live/s1");
}

TEST_F(SidePanelBridgeWebTest, NothingFromAnIframeOrFromAFrameThatIsNotTheMain) {
  webTestService->on(
      "GET", "/framed",
      FakeReply::raw(200, tabPage("<iframe src='https://outside.velto.test/inner'></iframe>"),
                     "text/html"));
  webTestService->on(
      "GET", "/inner",
      FakeReply::raw(200,
                     "<!doctype html><script>var r=[];r.push(typeof window.webkit);"
                     "try{parent.webkit.messageHandlers.veltoPanel.postMessage("
                     "{v:1,id:'x',action:'close'});r.push('posted');}catch(e){r.push('blocked');}"
                     "parent.postMessage(r.join(','),'*');</script>",
                     "text/html"));
  auto view = makeView("https://docs.velto.test/framed");
  eval(*view,
       "window.__frame='';window.addEventListener('message',function(e){"
       "window.__frame=e.data;});1");
  eval(*view, "document.querySelector('iframe').src='https://outside.velto.test/inner?2';1");
  ASSERT_TRUE(waitUntil([&] { return !eval(*view, "window.__frame").toString().isEmpty(); }, 10s));
  EXPECT_EQ(eval(*view, "window.__frame").toString(), "undefined,blocked");
  EXPECT_TRUE(recorder->messages.isEmpty());

  // A message marked as not from the main frame is refused whatever it asks.
  LogCapture log(QStringLiteral("SidePanelBridge"));
  ScriptMessage message = postedOne(*view, "post('veltoPanel',{v:1,id:'c',action:'close'})");
  message.isMainFrame = false;
  bridge->receive(message, tabOf(SidePanelKind::web));
  EXPECT_EQ(replies(*view, 1),
            (QJsonArray{QJsonObject{{"id", "c"}, {"ok", false}, {"error", "forbidden"}}}));
  EXPECT_TRUE(app.closed.isEmpty());
  EXPECT_EQ(log.messages(), QStringList{"🔒 拒绝 panel close：not_main_frame tab=t1 kind=web "
                                        "page=https://docs.velto.test/framed"});
}

TEST_F(SidePanelBridgeWebTest, DesignEnvelopeGetsAGrantOrADeclinePush) {
  auto view = makeView(kOwnApp);
  const QString request = "post('veltoNative',JSON.stringify({v:1,type:'auth.request',id:'n1'}))";
  bridge->receive(postedOne(*view, request), tabOf(SidePanelKind::web));
  ASSERT_TRUE(waitUntil([&] { return read(*view, "__pushes").size() == 1; }, 10s));
  QJsonObject push = read(*view, "__pushes").at(0).toObject();
  EXPECT_EQ(push.value("type").toString(), "auth.grant");
  EXPECT_TRUE(push.value("id").toString().startsWith("p-"));
  EXPECT_EQ(push.value("payload").toObject(),
            (QJsonObject{{"deviceToken", "dev-token"}, {"tenantCode", "acme"}, {"tenantId", ""}}));
  const int first = push.value("id").toString().mid(2).toInt();

  // Without a tenant the page is declined; on a report page the gate declines.
  app.tenant.reset();
  bridge->receive(postedOne(*view, request), tabOf(SidePanelKind::web));
  auto report = makeView(kLiveReport);
  bridge->receive(postedOne(*report, request), tabOf(SidePanelKind::report));
  ASSERT_TRUE(waitUntil([&] { return read(*view, "__pushes").size() == 2; }, 10s));
  ASSERT_TRUE(waitUntil([&] { return read(*report, "__pushes").size() == 1; }, 10s));
  for (const QJsonObject& decline :
       {read(*view, "__pushes").at(1).toObject(), read(*report, "__pushes").at(0).toObject()}) {
    EXPECT_EQ(decline.value("type").toString(), "auth.decline");
    EXPECT_EQ(decline.value("payload").toObject(), (QJsonObject{{"reason", "cancelled"}}));
  }
  EXPECT_EQ(read(*view, "__pushes").at(1).toObject().value("id").toString(),
            "p-" + QString::number(first + 1));
  EXPECT_FALSE(LogCapture::rawText().contains("dev-token"));
}

TEST_F(SidePanelBridgeWebTest, AnswerIsDroppedWhenThePageLeftItsTierBeforeIt) {
  auto view = makeView(kOwnApp);
  const ScriptMessage asked =
      postedOne(*view, "post('veltoPanel',{v:1,id:'a',action:'auth.request'})");
  const ScriptMessage close = postedOne(*view, "post('veltoPanel',{v:1,id:'c',action:'close'})");
  LogCapture log(QStringLiteral("SidePanelBridge"));

  // Still own_app but a host that never receives the device token: the grant is held back.
  ASSERT_TRUE(load(*view, kFirmReport));
  bridge->receive(asked, tabOf(SidePanelKind::web));
  ASSERT_TRUE(load(*view, kOutside));
  bridge->receive(asked, tabOf(SidePanelKind::web));
  bridge->receive(close, tabOf(SidePanelKind::web));
  eval(*view, "1");
  EXPECT_TRUE(read(*view, "__replies").isEmpty());
  // What the action did stays done.
  EXPECT_EQ(app.closed, QStringList{"s:S1/t1"});
  EXPECT_EQ(log.messages(),
            (QStringList{"auth.request → auth.grant tab=t1 via=panel",
                         "🔒 应答 auth.request 时页面已离开带桥档（own_app），丢弃",
                         "auth.request → auth.grant tab=t1 via=panel",
                         "🔒 应答 auth.request 时页面已离开带桥档（third_party），丢弃",
                         "close tab=t1 via=panel",
                         "🔒 应答 close 时页面已离开带桥档（third_party），丢弃"}));
}

TEST_F(SidePanelBridgeWebTest, EventsReachOnlyPagesBuiltForAndStillOnAnOwnTier) {
  auto own = makeView(kOwnApp);
  auto report = makeView(kLiveReport);
  auto left = makeView(kOwnApp);
  ASSERT_TRUE(load(*left, kOutside));
  auto isolated = makeView(kOwnApp);
  app.pages = {{own.get(), PanelOriginTier::ownApp},
               {report.get(), PanelOriginTier::ownReport},
               {left.get(), PanelOriginTier::ownApp},
               {isolated.get(), PanelOriginTier::thirdParty}};
  bridge->sendEvent("deactivated", "t1");
  bridge->sendEvent("activated", "t0");
  bridge->sendEvent("activated", "t9");  // no pooled page: skipped
  bridge->broadcastEvent("tenantChanged");
  bridge->broadcastEvent("authRevoked");
  ASSERT_TRUE(waitUntil([&] { return read(*report, "__events").size() == 3; }, 10s));
  ASSERT_TRUE(waitUntil([&] { return read(*own, "__events").size() == 3; }, 10s));
  EXPECT_EQ(read(*own, "__events"), (QJsonArray{"activated", "tenantChanged", "authRevoked"}));
  EXPECT_EQ(read(*report, "__events"), (QJsonArray{"deactivated", "tenantChanged", "authRevoked"}));
  EXPECT_TRUE(read(*left, "__events").isEmpty());
  EXPECT_TRUE(read(*isolated, "__events").isEmpty());
}

}  // namespace
