// Real web views: each site shows its test page from the fake service over TLS.
#include "DemoServiceAreas.h"
#include "FakeEmbeddedWebNeighbours.h"
#include "FakeWebPageNeighbours.h"
#include "core/AssetItem.h"
#include "core/LoggedText.h"
#include "state/BubbleColor.h"
#include "support/FakeService.h"
#include "support/RecordedRequest.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"
#include "web/BridgeMessage.h"
#include "web/OfficeAttachmentCache.h"
#include "web/OwnerConfig.h"
#include "web/WebChatApp.h"
#include "web/WebDialogs.h"
#include "web/WebOriginStorage.h"
#include "web/WebProfile.h"
#include "web/host/AssetPageRequests.h"
#include "web/host/EmbeddedSiteView.h"
#include "web/host/EmbeddedWebHost.h"
#include "web/host/EmbeddedWebHosts.h"
#include "web/host/WebPageRequests.h"
#include "web/host/WebView.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

extern FakeService* webTestService;

namespace {

using namespace std::chrono_literals;

// Answers the dialogs as the test says and records the hand-offs.
class ScriptedDialogs : public WebDialogs {
 public:
  std::optional<QString> saveAs;
  QStringList files;
  std::function<void()> whilePicking;
  QList<QUrl> external;
  QStringList revealed;
  QStringList suggested;

  std::optional<QString> saveFileName(QWidget*, const QString& name) override {
    suggested << name;
    return saveAs;
  }
  QStringList openFiles(QWidget*, bool, bool) override {
    if (whilePicking) whilePicking();
    return files;
  }
  bool openExternally(const QUrl& url) override {
    external << url;
    return true;
  }
  void revealFile(const QString& path) override { revealed << path; }
};

// A page with the receiver: every message it gets lands in window.__got as the text it was.
QByteArray page(const QByteArray& extra = {}) {
  return "<!doctype html><html><head><meta charset=utf-8><script>"
         "window.__got = [];"
         "window.__VELTO_WEB__ = { receive: function (m) { window.__got.push(m); "
         "  var o = JSON.parse(m); if (window.__onMessage) window.__onMessage(o); } };"
         "window.post = function (b) { window.webkit.messageHandlers.veltoNative.postMessage(b); };"
         "window.__navAnswer = { ok: false, reason: 'not_found' };"
         "window.__onMessage = function (o) {"
         "  var answer = function (ok, reason) { post(JSON.stringify({ v: 1, type: 'nav.result',"
         "    payload: { requestId: o.id, ok: ok, reason: reason } })); };"
         "  if (o.type === 'page.open' || o.type === 'persona.open') {"
         "    history.pushState({}, '', o.payload.path); if (!window.__silent) answer('true', ''); "
         "}"
         "  if (o.type === 'nav.open') answer(window.__navAnswer.ok ? 'true' : 'false', "
         "window.__navAnswer.reason);"
         "};"
         "</script>" +
         extra + "</head><body><p>test page</p></body></html>";
}

class WebEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service = webTestService;
    ASSERT_NE(service, nullptr);
    service->on("GET", "/*", FakeReply::raw(200, page(), "text/html"));
    env.deviceToken = [this] { return token; };
    env.tenantCode = [this] { return tenant; };
    webNeighbours.isAuthenticated = [this] { return token.has_value(); };
    env.apiBaseURL = [] { return webTestService->baseURL(); };
    webNeighbours.showBubble = [this](const QString& text, BubbleColor, double) {
      bubbles << text;
    };
    env.profile = [] { return WebProfile::shared(temporaryHome() + QStringLiteral("/web")); };
    env.network = &network;
    env.dialogs = &dialogs;
    env.appVersion = QStringLiteral("1.2.3");
    env.neighbours = webNeighbours.bound();
  }

  std::unique_ptr<EmbeddedWebHost> makeHost(EmbeddedWebSite site) {
    auto host = std::make_unique<EmbeddedWebHost>(std::move(site), env);
    QObject::connect(host.get(), &EmbeddedWebHost::logged,
                     [this](const QString&, const QString& line) { lines << line; });
    return host;
  }
  static EmbeddedWebSite::BaseURL base(const char* url) {
    return [url] { return std::optional<QUrl>(QUrl(QString::fromLatin1(url))); };
  }
  bool logged(const QString& part, std::chrono::milliseconds timeout = 10s) {
    return waitUntil([&] { return lines.filter(part).size() > 0; }, timeout);
  }
  QVariant eval(WebView* view, const QString& script) {
    QVariant out;
    bool done = false;
    view->evaluate(script, [&](const QVariant& v) {
      out = v;
      done = true;
    });
    waitUntil([&] { return done; }, 10s);
    return out;
  }
  bool loaded(EmbeddedWebHost& host) {
    return waitUntil(
        [&] { return host.webView() && lines.filter(QStringLiteral("首屏计时")).size() > 0; }, 20s);
  }
  QStringList received(WebView* view) {
    return eval(view, QStringLiteral("JSON.stringify(window.__got)")).toString().isEmpty()
               ? QStringList{}
               : [&] {
                   QStringList out;
                   const auto array = QJsonDocument::fromJson(
                                          eval(view, QStringLiteral("JSON.stringify(window.__got)"))
                                              .toString()
                                              .toUtf8())
                                          .array();
                   for (const auto& v : array) out << v.toString();
                   return out;
                 }();
  }

  FakeService* service = nullptr;
  QNetworkAccessManager network;
  ScriptedDialogs dialogs;
  FakeEmbeddedWebNeighbours webNeighbours;
  EmbeddedWebEnvironment env;
  std::optional<QString> token = QStringLiteral("tok-123");
  std::optional<QString> tenant = QStringLiteral("acme");
  QStringList lines;
  QStringList bubbles;
};

TEST_F(WebEngineTest, SiteShowsPageWithIdentityAndAnswersAuthRequest) {
  auto host =
      makeHost(EmbeddedWebSite::design(base("https://design.velto.test"), [] { return false; }));
  host->ensureWebView();
  ASSERT_TRUE(loaded(*host)) << lines.join('\n').toStdString();
  WebView* view = host->webView();
  const QString client =
      eval(view, QStringLiteral("JSON.stringify(window.__VELTO_CLIENT__)")).toString();
  const QJsonObject object = QJsonDocument::fromJson(client.toUtf8()).object();
  EXPECT_EQ(object.value("deviceToken").toString(), "tok-123");
  EXPECT_EQ(object.value("tenantCode").toString(), "acme");
  EXPECT_EQ(object.value("tenantId").toString(), "");
  EXPECT_EQ(object.value("appVersion").toString(), "1.2.3");
  EXPECT_EQ(object.value("landing").toObject().value("page").toString(), "home");
  EXPECT_EQ(object.value("capabilities").toArray().size(), 6);

  eval(view, QStringLiteral(
                 "post(JSON.stringify({v: 1, type: 'auth.request', payload: {reason: 'boot'}}))"));
  ASSERT_TRUE(logged(QStringLiteral("桥推 auth.grant 已送达")));
  const QStringList got = received(view);
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got[0],
            "{\"id\":\"c-1\",\"payload\":{\"deviceToken\":\"tok-123\",\"tenantCode\":\"acme\","
            "\"tenantId\":\"\"},\"type\":\"auth.grant\",\"v\":1}");
}

// The host's one view moves to whichever site view shows it; a site view that handed it on no
// longer takes the view's loads for its own, however often it had it.
TEST_F(WebEngineTest, ASiteViewReportsOnlyTheLoadsOfTheViewItHolds) {
  auto host =
      makeHost(EmbeddedWebSite::design(base("https://design.velto.test"), [] { return false; }));
  const auto stateOf = [](const QWidget& view) {
    return view.property("centreLoadState").toString();
  };
  EmbeddedSiteView first(*host, QStringLiteral("/home"));
  first.show();
  ASSERT_TRUE(loaded(*host)) << lines.join('\n').toStdString();
  ASSERT_TRUE(waitUntil([&] { return stateOf(first) == "loaded"; }));
  // Handed on and back once, then on for good.
  {
    EmbeddedSiteView second(*host, std::nullopt);
    second.show();
    first.hide();
    first.show();
  }
  EmbeddedSiteView third(*host, std::nullopt);
  third.show();
  WebView* view = host->webView();
  ASSERT_EQ(view->parentWidget(), &third);
  ASSERT_TRUE(waitUntil([&] { return stateOf(third) == "loaded"; }));

  QStringList heardByFirst;
  QObject::connect(view, &QWebEngineView::loadStarted, &third,
                   [&] { heardByFirst << stateOf(first); });
  QSignalSpy finished(view, &QWebEngineView::loadFinished);
  view->reload();
  ASSERT_TRUE(finished.wait(20'000));
  EXPECT_EQ(heardByFirst, QStringList{"loaded"});
  EXPECT_EQ(stateOf(first), "loaded");
  EXPECT_EQ(stateOf(third), "loaded");
}

// News the page reads for itself when it loads goes only to a page that is there: without a
// web view nothing is sent or logged, with one the page receives it.
TEST_F(WebEngineTest, NewsForAShownPageOnlyReachesAPageThatIsThere) {
  auto host =
      makeHost(EmbeddedWebSite::library(base("https://velto.velto.test"), [] { return false; }));
  const QJsonObject news{{"kind", "mention"}};
  host->forwardEventIfShown(QStringLiteral("docInbox.changed"), news,
                            QStringLiteral("kind=mention"));
  EXPECT_TRUE(lines.filter(QStringLiteral("docInbox.changed")).isEmpty())
      << lines.join('\n').toStdString();
  host->ensureWebView();
  ASSERT_TRUE(loaded(*host)) << lines.join('\n').toStdString();
  host->forwardEventIfShown(QStringLiteral("docInbox.changed"), news,
                            QStringLiteral("kind=mention"));
  WebView* view = host->webView();
  ASSERT_TRUE(
      waitUntil([&] { return received(view).join('\n').contains("docInbox.changed"); }, 10s));
  const QString got = received(view).filter("docInbox.changed").constFirst();
  EXPECT_EQ(QJsonDocument::fromJson(got.toUtf8()).object().value("payload").toObject(), news)
      << got.toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("桥转发 docInbox.changed kind=mention")))
      << lines.join('\n').toStdString();
}

TEST_F(WebEngineTest, FramesAndOtherOriginsGetNoIdentityAndAreRefused) {
  service->on("GET", "/withframe",
              FakeReply::raw(200,
                             page("<script>window.addEventListener('message', function (e) {"
                                  " window.__frameReport = e.data; });</script>") +
                                 "<iframe src='https://other.velto.test/frame'></iframe>",
                             "text/html"));
  service->on("GET", "/frame",
              FakeReply::raw(200,
                             "<!doctype html><script>parent.postMessage(JSON.stringify({"
                             "client: !!window.__VELTO_CLIENT__, webkit: !!window.webkit}), '*');"
                             "</script>",
                             "text/html"));
  auto host =
      makeHost(EmbeddedWebSite::design(base("https://design.velto.test"), [] { return false; }));
  host->open(QStringLiteral("/withframe"), false);
  host->ensureWebView();
  ASSERT_TRUE(loaded(*host));
  WebView* view = host->webView();
  ASSERT_TRUE(waitUntil(
      [&] { return !eval(view, "window.__frameReport || ''").toString().isEmpty(); }, 10s));
  EXPECT_EQ(eval(view, "window.__frameReport").toString(), "{\"client\":false,\"webkit\":false}");

  // The same view on another origin (a redirect to a login host, say): no identity, and its
  // posts are refused.
  view->loadURL(QUrl("https://other.velto.test/"));
  ASSERT_TRUE(waitUntil(
      [&] { return view->currentURL().host() == "other.velto.test" && !view->page()->isLoading(); },
      10s))
      << view->currentURL().toString().toStdString() << lines.join('\n').toStdString();
  EXPECT_EQ(eval(view, "typeof window.__VELTO_CLIENT__").toString(), "undefined");
  eval(view, "post(JSON.stringify({v: 1, type: 'auth.request'}))");
  EXPECT_TRUE(logged(QStringLiteral("🔒 拒绝非设计平台源的桥请求 origin=https://other.velto.test")));
  EXPECT_TRUE(received(view).isEmpty());
}

TEST_F(WebEngineTest, EnvelopesAreAcceptedRefusedAndAnsweredAsTabled) {
  auto host =
      makeHost(EmbeddedWebSite::design(base("https://design.velto.test"), [] { return false; }));
  host->ensureWebView();
  ASSERT_TRUE(loaded(*host));
  WebView* view = host->webView();
  struct Case {
    const char* body;
    const char* line;
  };
  const Case cases[] = {
      {"{v: 1, type: 'auth.request'}", "桥消息形状不对，忽略"},
      {"JSON.stringify({v: 2, type: 'auth.request'})", "桥消息形状不对，忽略"},
      {"JSON.stringify({v: 1, type: ''})", "桥消息形状不对，忽略"},
      {"JSON.stringify({v: 1, type: 'chat.open'})", "桥收到未知调用 type=chat.open"},
      {"JSON.stringify({v: 1, type: 'auth.request', payload: {reason: 'expired'}})",
       "auth.request(expired) 但本机票没换过"},
      {"JSON.stringify({v: 1, type: 'nav.result', payload: {requestId: 'c-99', ok: true}})",
       "nav.result 对不上在飞的请求 requestId=c-99 ok=true"},
      {"JSON.stringify({v: 1, type: 'notify.show', payload: {title: ''}})",
       "notify.show 标题与正文都空，忽略"},
  };
  for (const Case& c : cases) {
    lines.clear();
    eval(view, QStringLiteral("post(%1)").arg(QString::fromUtf8(c.body)));
    EXPECT_TRUE(logged(QString::fromUtf8(c.line), 5s)) << c.body;
  }
  ASSERT_TRUE(waitUntil([&] { return received(view).size() == 2; }, 5s));
  const QStringList got = received(view);
  EXPECT_EQ(got[0],
            "{\"id\":\"c-1\",\"payload\":{\"reason\":\"unsupported\"},\"type\":\"auth.decline\","
            "\"v\":1}");
  EXPECT_EQ(
      got[1],
      "{\"id\":\"c-2\",\"payload\":{\"reason\":\"cancelled\"},\"type\":\"auth.decline\",\"v\":1}");

  // Signed out: declined, and neither token nor tenant is there to log.
  token.reset();
  tenant.reset();
  lines.clear();
  eval(view, "post(JSON.stringify({v: 1, type: 'auth.request'}))");
  EXPECT_TRUE(logged(QStringLiteral("auth.request(missing) 但本机无身份（token=空 tenant=空）")));
}

TEST_F(WebEngineTest, InPageNavigationSettlesByReceiptReadBackOrReport) {
  service->on("POST", "/client/design/nav-report", FakeReply::json(QJsonObject{}));
  auto library =
      makeHost(EmbeddedWebSite::library(base("https://velto.velto.test"), [] { return false; }));
  library->ensureWebView();
  ASSERT_TRUE(loaded(*library));
  WebView* view = library->webView();
  EXPECT_EQ(view->currentURL().path(), "/assetLibrary");

  library->open(QStringLiteral("/assetLibrary?inbox=1"), false);
  EXPECT_TRUE(logged(QStringLiteral("page.open 已在页内落地 /assetLibrary?inbox=1")));
  eval(view, "window.__silent = true");
  library->open(QStringLiteral("/chat?newChat=1"), false);
  EXPECT_TRUE(logged(QStringLiteral("page.open 回读确认已落地 /chat?newChat=1")));
  EXPECT_EQ(eval(view, "location.pathname + location.search").toString(), "/chat?newChat=1");

  // Without a receipt the persona page's own route rule judges the address read back.
  auto projects = makeHost(
      EmbeddedWebSite::projects(base("https://projects.velto.test"), [] { return false; }));
  projects->open(QStringLiteral("/persona"), false);
  projects->ensureWebView();
  lines.clear();
  ASSERT_TRUE(loaded(*projects));
  WebView* persona = projects->webView();
  eval(persona,
       "window.__onMessage = function (o) { if (o.type === 'persona.open') "
       "history.pushState({}, '', o.payload.path + '&seen=1'); }");
  projects->openPersonaPage(QStringLiteral("/persona/p1?tab=chat"));
  EXPECT_TRUE(logged(QStringLiteral("persona.open 已在页内落地（回读地址）/persona/p1?tab=chat")));
  eval(persona, "window.__onMessage = function () {}");
  lines.clear();
  projects->openPersonaPage(QStringLiteral("/persona?tab=chat"));
  EXPECT_TRUE(logged(QStringLiteral(
      "persona.open 页面没切过去（回读 current=/persona/p1?tab=chat&seen=1），整页加载 "
      "/persona?tab=chat")));
  // That load's timing line must not stand for the next site's load.
  ASSERT_TRUE(logged(QStringLiteral("首屏计时")));

  auto design =
      makeHost(EmbeddedWebSite::design(base("https://design.velto.test"), [] { return false; }));
  DesignWebNavTarget target;
  target.page = QStringLiteral("record");
  target.id = QStringLiteral("42");
  design->navigate(target, DesignNavEntry::chatImage);  // no web view yet: kept as the landing
  EXPECT_EQ(design->pendingLanding(), target);
  design->ensureWebView();
  lines.clear();
  ASSERT_TRUE(loaded(*design));
  EXPECT_EQ(eval(design->webView(), "window.__VELTO_CLIENT__.landing.page").toString(), "record");
  design->navigate(target, DesignNavEntry::chatImage);
  ASSERT_TRUE(logged(QStringLiteral("带参导航没落地 reason=not_found")));
  EXPECT_TRUE(waitUntil([&] { return bubbles.contains(QStringLiteral("没找到这条记录")); }));
  ASSERT_TRUE(waitUntil([&] {
    int reports = 0;
    for (const RecordedRequest& r : service->requests())
      reports += r.path == "/client/design/nav-report";
    return reports == 2;
  }));
  QStringList results;
  for (const RecordedRequest& r : service->requests()) {
    if (r.path != "/client/design/nav-report") continue;
    results << r.json().value("result").toString() + "/" + r.json().value("entry").toString() +
                   "/" + r.json().value("page").toString();
  }
  EXPECT_EQ(results, QStringList({"landing/chat_image/record", "not_found/chat_image/record"}));
}

TEST_F(WebEngineTest, DocumentChatStartsANewConversationOnlyWhenThePageConfirms) {
  auto chat = makeHost(
      EmbeddedWebSite::documentChat(base("https://velto.velto.test"), [] { return false; }));
  std::vector<std::optional<QString>> answers;
  const auto start = [&] {
    chat->startNewDocumentChat(
        [&](const std::optional<QString>& error) { answers.push_back(error); });
  };
  const auto answered = [&](size_t count) {
    return waitUntil([&] { return answers.size() == count; }, 10s);
  };
  start();  // not a document chat yet
  ASSERT_TRUE(answered(1));
  EXPECT_EQ(answers[0], "文档对话尚未就绪");

  chat->setDocumentChatContext(
      [](const QString&, const QString&, EmbeddedWebHost::DocumentChatAnswer done) {
        done(QJsonObject{}, QString());
      });
  chat->open(QStringLiteral("/chat?sessionId=s1"), false);
  chat->ensureWebView();
  ASSERT_TRUE(loaded(*chat));
  WebView* view = chat->webView();
  start();
  ASSERT_TRUE(answered(2));
  EXPECT_EQ(answers[1], std::nullopt);
  EXPECT_EQ(chat->requestedPath(), "/chat?newChat=1");

  eval(view,
       "window.__onMessage = function (o) { post(JSON.stringify({ v: 1, type: 'nav.result',"
       " payload: { requestId: o.id, ok: 'false', reason: 'busy' } })); }");
  start();
  ASSERT_TRUE(answered(3));
  EXPECT_EQ(answers[2], "新对话未打开，已保留原会话");

  // No receipt: the wait ends it; a second request meanwhile is refused at once.
  eval(view, "window.__onMessage = function () {}");
  start();
  start();
  ASSERT_TRUE(answered(4));
  EXPECT_EQ(answers[3], "文档对话尚未就绪");
  ASSERT_TRUE(answered(5));
  EXPECT_EQ(answers[4], "网页未确认新对话，已保留原会话");

  // Closing answers the waiting request and lets the page go.
  QSignalSpy closed(chat.get(), &EmbeddedWebHost::documentChatClosed);
  start();
  chat->closeDocumentChat();
  ASSERT_TRUE(answered(6));
  EXPECT_EQ(answers[5], "文档对话已关闭");
  EXPECT_EQ(chat->webView(), nullptr);
  EXPECT_FALSE(chat->isDocumentChat());
  EXPECT_EQ(closed.count(), 1);
  chat->closeDocumentChat();
  EXPECT_EQ(closed.count(), 1);
}

TEST_F(WebEngineTest, PushesAndCrashReloads) {
  service->on("GET", "/bare",
              FakeReply::raw(200, "<!doctype html><p>no receiver</p>", "text/html"));
  auto host = makeHost(
      EmbeddedWebSite::projects(base("https://projects.velto.test"), [] { return false; }));
  host->ensureWebView();
  ASSERT_TRUE(loaded(*host));
  WebView* view = host->webView();
  host->pushIdentityChange(QStringLiteral("tenant.changed"),
                           QJsonObject{{"tenantId", ""}, {"tenantCode", "acme"}});
  ASSERT_TRUE(waitUntil([&] { return received(view).size() == 1; }));
  EXPECT_EQ(received(view)[0],
            "{\"id\":\"c-1\",\"payload\":{\"tenantCode\":\"acme\",\"tenantId\":\"\"},"
            "\"type\":\"tenant.changed\",\"v\":1}");

  // A page without a receiver reloads for tenant.changed only.
  host->open(QStringLiteral("/bare"), true);
  ASSERT_TRUE(waitUntil(
      [&] { return view->currentURL().path() == "/bare" && !view->page()->isLoading(); }));
  lines.clear();
  host->pushEvent(QStringLiteral("theme.changed"), {}, false);
  EXPECT_TRUE(logged(QStringLiteral("按约定不兜底")));
  host->pushIdentityChange(QStringLiteral("tenant.changed"), QJsonObject{{"tenantCode", "b"}});
  EXPECT_TRUE(logged(QStringLiteral("回落刷新页面")));

  // Two renderer deaths reload; the third gives up and shows the overlay text. The page's
  // body is held back, so no load finishes between the kills (a finished load starts over).
  // Each request's end waits at a gate of its own until the test is over.
  std::mutex gatesMutex;
  QList<std::shared_ptr<StreamGate>> gates;
  service->on("GET", "/held", [&](const RecordedRequest&) {
    FakeReply held = FakeReply::stream({"<!doctype html><p>held", "</p>"}, "text/html");
    held.gate = std::make_shared<StreamGate>();
    held.gate->release();
    const std::lock_guard lock(gatesMutex);
    gates.append(held.gate);
    return held;
  });
  host->open(QStringLiteral("/held"), true);
  qint64 killed = 0;
  const auto killRenderer = [&] {
    ASSERT_TRUE(waitUntil(
        [&] {
          const qint64 pid = view->page()->renderProcessPid();
          return view->currentURL().path() == "/held" && pid > 0 && pid != killed;
        },
        30s));
    killed = view->page()->renderProcessPid();
    ::kill(pid_t(killed), SIGKILL);
  };
  for (const int reloads : {1, 2}) {
    killRenderer();
    ASSERT_TRUE(waitUntil([&] { return host->reloadsAfterCrash() == reloads; }, 10s));
    EXPECT_EQ(host->failure(), std::nullopt);
  }
  killRenderer();
  ASSERT_TRUE(waitUntil([&] { return host->failure().has_value(); }, 10s));
  EXPECT_EQ(host->failure(), QStringLiteral("Tessmar项目页面反复崩溃，已停止自动重试。"));
  {
    const std::lock_guard lock(gatesMutex);
    for (const auto& gate : std::as_const(gates)) gate->close();
  }
  host->retry();
  EXPECT_EQ(host->failure(), std::nullopt);
  EXPECT_EQ(host->reloadsAfterCrash(), 0);
}

// The view of a site goes with the widget that showed it; each new one gets the identity and
// the theme of its time at load, also when neither changed since the last view.
TEST_F(WebEngineTest, EachNewViewOfTheSiteLoadsWithTheIdentityAndTheTheme) {
  ThemeManager& theme = ThemeManager::shared();
  env.themeManager = &theme;
  auto host = makeHost(
      EmbeddedWebSite::projects(base("https://projects.velto.test"), [] { return false; }));
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark, ThemeMode::dark}) {
    theme.setThemeMode(mode);
    delete host->webView();
    lines.clear();
    host->ensureWebView();
    ASSERT_TRUE(loaded(*host)) << lines.join('\n').toStdString();
    const QJsonObject client =
        QJsonDocument::fromJson(
            eval(host->webView(), QStringLiteral("JSON.stringify(window.__VELTO_CLIENT__||{})"))
                .toString()
                .toUtf8())
            .object();
    const std::string wanted = mode == ThemeMode::dark ? "dark" : "light";
    EXPECT_EQ(client.value("deviceToken").toString().toStdString(), "tok-123") << wanted;
    EXPECT_EQ(client.value("theme").toObject().value("mode").toString().toStdString(), wanted);
  }
  theme.setThemeMode(ThemeMode::light);
}

// The panels warmed after sign-in come from one site (the service's subdomains) and share one
// renderer process; a page of another site still gets its own.
TEST_F(WebEngineTest, PagesOfOneSiteShareARendererAndOtherSitesDoNot) {
  auto projects = makeHost(
      EmbeddedWebSite::projects(base("https://projects.velto.test"), [] { return false; }));
  auto design =
      makeHost(EmbeddedWebSite::design(base("https://design.velto.test"), [] { return false; }));
  projects->ensureWebView();
  ASSERT_TRUE(loaded(*projects));
  lines.clear();
  design->ensureWebView();
  ASSERT_TRUE(loaded(*design));
  const qint64 shared = projects->webView()->page()->renderProcessPid();
  EXPECT_GT(shared, 0);
  EXPECT_EQ(design->webView()->page()->renderProcessPid(), shared);

  QWebEngineView other;
  QSignalSpy done(&other, &QWebEngineView::loadFinished);
  other.setHtml(QStringLiteral("<p>other site</p>"),
                QUrl(QStringLiteral("https://other.example/")));
  ASSERT_TRUE(done.wait(20000));
  EXPECT_GT(other.page()->renderProcessPid(), 0);
  EXPECT_NE(other.page()->renderProcessPid(), shared);
}

// The renderer the pages of a site share may hand a new frame scripts it already holds (the
// page's own again, or the same text of another page): a text run a second time in the same
// document and world does nothing, so the page keeps one bridge and a post reaches its handler
// once.
TEST_F(WebEngineTest, AScriptHandedToTheDocumentTwiceRunsOnce) {
  class Counting final : public ScriptMessageHandler {
   public:
    void didReceiveScriptMessage(const ScriptMessage& message) override {
      bodies << message.body.toString();
    }
    QStringList bodies;
  };
  auto handler = std::make_shared<Counting>();
  WebView view(env.profile());
  view.addScriptMessageHandler(QStringLiteral("probe"), handler);
  view.addUserScript(QStringLiteral("window.__runs = (window.__runs || 0) + 1;"));
  QSignalSpy done(&view, &QWebEngineView::loadFinished);
  view.setHtml(QStringLiteral("<p>page</p>"), QUrl(QStringLiteral("https://other.example/")));
  ASSERT_TRUE(done.wait(20000));
  ASSERT_EQ(view.page()->scripts().count(), 3) << "the bridge, the handlers and the user script";
  WebView other(env.profile());
  other.addScriptMessageHandler(QStringLiteral("probe"), handler);
  other.addUserScript(QStringLiteral("window.__runs = (window.__runs || 0) + 1;"));
  // The page's scripts and the other page's once more, as the renderer's second delivery runs
  // them.
  for (const QWebEngineScript& script :
       view.page()->scripts().toList() + other.page()->scripts().toList()) {
    bool ran = false;
    view.page()->runJavaScript(script.sourceCode(), script.worldId(),
                               [&ran](const QVariant&) { ran = true; });
    ASSERT_TRUE(waitUntil([&] { return ran; }, 10s)) << script.name().toStdString();
  }
  EXPECT_EQ(eval(&view, QStringLiteral("window.__runs")).toInt(), 1);
  eval(&view, QStringLiteral("window.webkit.messageHandlers.probe.postMessage('one'); true"));
  eval(&view, QStringLiteral("window.webkit.messageHandlers.probe.postMessage('two'); true"));
  ASSERT_TRUE(waitUntil([&] { return handler->bodies.contains(QStringLiteral("two")); }, 10s));
  EXPECT_EQ(handler->bodies, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

// A page the server answers with an error status says which status, not the network layer's
// "no error".
TEST_F(WebEngineTest, APageWithAnErrorStatusNamesTheStatus) {
  service->on("GET", "/*", FakeReply::raw(503, "", "text/html"));
  auto host = makeHost(
      EmbeddedWebSite::projects(base("https://projects.velto.test"), [] { return false; }));
  host->ensureWebView();
  // The engine shows an error page of its own, so the failure comes after the commit.
  ASSERT_TRUE(logged(QStringLiteral("加载中断"), 20s)) << lines.join('\n').toStdString();
  EXPECT_EQ(lines.filter(QStringLiteral("加载中断")).first(),
            QStringLiteral("加载中断 err=HTTP 503"));
}

TEST_F(WebEngineTest, DownloadsAreConfinedAndReplaceOnlyOnSuccess) {
  FakeReply file = FakeReply::raw(200, "new bytes", "application/octet-stream");
  file.headers.append(std::pair<QByteArray, QByteArray>("Content-Disposition",
                                                        "attachment; filename=\"../../evil.txt\""));
  service->on("GET", "/file.bin", file);
  QTemporaryDir folder;
  const QString target = folder.filePath("saved.txt");
  QFile old(target);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old");
  old.close();

  auto host =
      makeHost(EmbeddedWebSite::design(base("https://design.velto.test"), [] { return false; }));
  host->ensureWebView();
  ASSERT_TRUE(loaded(*host));
  dialogs.saveAs.reset();
  eval(host->webView(), "location.href = '/file.bin'");
  EXPECT_TRUE(logged(QStringLiteral("下载失败 err=已取消")));
  EXPECT_TRUE(bubbles.isEmpty());

  dialogs.saveAs = target;
  eval(host->webView(), "location.href = '/file.bin'");
  // The line tells the file by its tag, never by its name.
  ASSERT_TRUE(
      logged(QStringLiteral("下载完成 ") + LoggedText::path(QFileInfo(target).absoluteFilePath())));
  EXPECT_EQ(dialogs.suggested, QStringList({"evil.txt", "evil.txt"}));
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), "new bytes");
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"saved.txt"}));
  EXPECT_EQ(dialogs.revealed, QStringList({target}));
}

TEST_F(WebEngineTest, PopupsLinksPermissionsAndPickers) {
  auto host =
      makeHost(EmbeddedWebSite::design(base("https://design.velto.test"), [] { return false; }));
  host->ensureWebView();
  ASSERT_TRUE(loaded(*host));
  WebView* view = host->webView();

  eval(view, "window.open('https://design.velto.test/popup')");
  ASSERT_TRUE(waitUntil([&] { return host->popupWindows().size() == 1; }));
  EXPECT_EQ(host->popupWindows()[0]->windowTitle(), "Tessmar设计");
  EXPECT_EQ(host->popupWindows()[0]->size(), QSize(1100, 780));
  eval(view, "window.open('https://elsewhere.example/x')");
  ASSERT_TRUE(waitUntil([&] { return dialogs.external.size() == 1; }));
  EXPECT_EQ(dialogs.external[0], QUrl("https://elsewhere.example/x"));
  EXPECT_EQ(host->popupWindows().size(), 1);
  auto* popupView = host->popupWindows()[0]->findChild<WebView*>();
  ASSERT_TRUE(waitUntil([&] {
    return popupView->currentURL().path() == "/popup" && !popupView->page()->isLoading();
  }));
  eval(popupView, "window.close()");
  EXPECT_TRUE(waitUntil([&] { return host->popupWindows().isEmpty(); }));

  // A pop-up closed with the window button stays listed until a push to all pages drops it,
  // and then it goes for good.
  eval(view, "window.open('https://design.velto.test/popup')");
  ASSERT_TRUE(waitUntil([&] { return host->popupWindows().size() == 1; }));
  QPointer<QWidget> closed = host->popupWindows()[0];
  closed->close();
  EXPECT_EQ(host->popupWindows().size(), 1);
  host->pushEventToAllPages(QStringLiteral("theme.changed"), {}, false);
  EXPECT_TRUE(host->popupWindows().isEmpty());
  EXPECT_TRUE(waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return closed.isNull();
  }));

  // Clicked links: outside hosts go to the browser, other schemes nowhere.
  const QUrl before = view->currentURL();
  for (const char* href : {"https://elsewhere.example/y", "file:///etc/passwd"}) {
    eval(view, QStringLiteral("var a = document.createElement('a'); a.href = '%1';"
                              "document.body.appendChild(a); a.click();")
                   .arg(href));
  }
  ASSERT_TRUE(waitUntil([&] { return dialogs.external.size() == 2; }));
  EXPECT_EQ(dialogs.external[1], QUrl("https://elsewhere.example/y"));
  // A round trip through the page: a navigation the clicks started would have begun by now.
  EXPECT_EQ(eval(view, QStringLiteral("location.href")).toUrl(), before);
  EXPECT_EQ(view->currentURL(), before);
  EXPECT_EQ(dialogs.external.size(), 2);

  // Microphone only, from the site's own page.
  const QUrl site("https://design.velto.test");
  EXPECT_TRUE(host->allowPermission(view, site, QWebEnginePage::MediaAudioCapture));
  EXPECT_FALSE(host->allowPermission(view, site, QWebEnginePage::MediaVideoCapture));
  EXPECT_FALSE(host->allowPermission(view, site, QWebEnginePage::MediaAudioVideoCapture));
  EXPECT_FALSE(host->allowPermission(view, QUrl("https://other.velto.test"),
                                     QWebEnginePage::MediaAudioCapture));

  // Pickers answer only for the page, address and account they were opened for.
  dialogs.files = {QStringLiteral("/tmp/a.txt")};
  EXPECT_EQ(host->chooseFiles(view, QWebEnginePage::FileSelectOpen, {}), dialogs.files);
  dialogs.whilePicking = [this] { tenant = QStringLiteral("other"); };
  EXPECT_TRUE(host->chooseFiles(view, QWebEnginePage::FileSelectOpen, {}).isEmpty());
  dialogs.whilePicking = [&] { eval(view, "history.pushState({}, '', '/elsewhere')"); };
  EXPECT_TRUE(host->chooseFiles(view, QWebEnginePage::FileSelectOpen, {}).isEmpty());
}

// The page's answers of one type, as payloads.
QList<QJsonObject> payloadsOf(const QStringList& got, const QString& type) {
  QList<QJsonObject> out;
  for (const QString& text : got) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    if (message.value("type").toString() == type) out << message.value("payload").toObject();
  }
  return out;
}

TEST_F(WebEngineTest, LibraryPageHandsImagesFilesItemsAndTurnsToTheChat) {
  QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  png.resize(64, 'x');
  service->on("GET", "/img/result.png", FakeReply::raw(200, png, "application/octet-stream"));
  service->on("GET", "/files/notes.txt",
              FakeReply::raw(200, "notes", "text/plain").withDelay(200ms));
  OfficeAttachmentCache cache(network, temporaryHome() + "/page-files");
  ChatApp chat;
  chat.current = QStringLiteral("S1");
  QList<MessageImage> attached;
  QStringList steps;
  OwnerConfig owner;
  FakeWebPageNeighbours neighbours;
  auto services = std::make_shared<WebPageServices>();
  services->config = &owner.config;
  services->settings = &owner.settings;
  services->neighbours = neighbours.bound();
  services->network = &network;
  neighbours.showBubble = [this](const QString& text, BubbleColor, double) { bubbles << text; };
  neighbours.closeAllCenters = [&] { steps << "centres"; };
  neighbours.ensureChatSession = [](std::function<void(bool)> done) { done(true); };
  neighbours.appendAttachment = [&](const MessageImage& image) { attached << image; };
  services->webChat = chat.environment();
  neighbours.isAuthenticated = [this] { return token.has_value(); };
  neighbours.chatFiles.currentSessionId = [&] { return chat.current; };
  owner.keychain.save(*token, KeychainManager::deviceTokenKey);
  services->keychain = &owner.keychain;
  services->downloads = &cache;
  neighbours.chatFiles.openFileTab = [&](const QString& session, const QString& path) {
    steps << "tab:" + session + ":" + QFileInfo(path).fileName();
  };
  neighbours.assets.attachToChat = [&](const AssetItem& item, const QString& fileName) {
    steps << "attach:" + item.refId + ":" + fileName;
  };
  neighbours.assets.preview = [&](const AssetItem& item) { steps << "preview:" + item.title; };
  webNeighbours.pageRequest = [services](EmbeddedWebHost& host, const BridgeRequest& request,
                                         WebView* view) {
    return WebPageRequests::dispatch(services, host, request, view);
  };
  auto library =
      makeHost(EmbeddedWebSite::library(base("https://velto.velto.test"), [] { return false; }));
  library->ensureWebView();
  ASSERT_TRUE(loaded(*library));
  WebView* view = library->webView();
  const QString files = service->baseURL();
  const QString post = QStringLiteral("post(JSON.stringify({v: 1, type: '%1', payload: %2}))");
  eval(view, post.arg("chat.context", "{requestId: 'c1', sessionId: 'S1'}"));
  for (const char* id : {"f1", "f2"}) {
    eval(view, post.arg("chat.file.open",
                        QStringLiteral("{requestId: '%1', sessionId: 'S1', url: '%2/files/"
                                       "notes.txt?sig=s', name: '../notes.txt'}")
                            .arg(id, files)));
  }
  eval(view, post.arg("asset.attach", "{kind: 'image', refId: 'a1', title: '海报/终稿'}"));
  eval(view, post.arg("file.preview", "{url: '" + files + "/p/photo.jpg', name: 'photo.jpg'}"));
  // The design site's page hands over a result image.
  auto design =
      makeHost(EmbeddedWebSite::design(base("https://design.velto.test"), [] { return false; }));
  lines.clear();
  design->ensureWebView();
  ASSERT_TRUE(loaded(*design));
  eval(design->webView(), post.arg("chat.attach", "{url: ' " + files + "/img/result.png '}"));
  ASSERT_TRUE(waitUntil(
      [&] {
        const QStringList got = received(view);
        return attached.size() == 1 && payloadsOf(got, "chat.result").size() == 1 &&
               payloadsOf(got, "chat.file.result").size() == 2;
      },
      20s))
      << lines.join('\n').toStdString();

  EXPECT_EQ(attached.at(0).fileName, QStringLiteral("result.png"));
  EXPECT_EQ(attached.at(0).mimeType, "image/png");
  EXPECT_EQ(attached.at(0).data, png);
  const QStringList got = received(view);
  const QJsonObject result = payloadsOf(got, "chat.result").at(0);
  EXPECT_EQ(result.value("requestId").toString(), "c1");
  EXPECT_EQ(result.value("ok").toString(), "true");
  const QJsonObject context =
      QJsonDocument::fromJson(result.value("context").toString().toUtf8()).object();
  EXPECT_EQ(context.value("headers").toObject().value("X-Client-OS").toString(), "macos");
  EXPECT_FALSE(context.value("client_caps").toArray().isEmpty());
  EXPECT_EQ(chat.adopted, QStringList{"S1:-"});
  EXPECT_EQ(payloadsOf(got, "chat.file.result"),
            (QList<QJsonObject>{{{"requestId", "f1"}, {"ok", "true"}},
                                {{"requestId", "f2"}, {"ok", "true"}}}));
  int downloads = 0;
  for (const RecordedRequest& request : service->requests())
    downloads += request.path == "/files/notes.txt";
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(steps.filter("tab:"), (QStringList{"tab:S1:notes.txt", "tab:S1:notes.txt"}));
  EXPECT_EQ(steps.filter(QRegularExpression("^(centres|attach|preview)")),
            (QStringList{"centres", "attach:a1:海报_终稿.bin", "preview:photo.jpg", "centres"}));
  EXPECT_TRUE(bubbles.isEmpty()) << bubbles.join('\n').toStdString();

  // A document chat's page: its attachments go to the chat's own opener.
  auto document = makeHost(
      EmbeddedWebSite::documentChat(base("https://velto.velto.test"), [] { return false; }));
  document->setDocumentChatContext(
      [](const QString&, const QString&, EmbeddedWebHost::DocumentChatAnswer done) {
        done(QJsonObject{}, QString());
      });
  QStringList opened;
  document->setDocumentChatFileOpen([&](const QString& session,
                                        const AssetFilePreviewRequest& request,
                                        std::function<void(const QString&)> done) {
    opened << session + ":" + request.name;
    done(request.name == QLatin1String("a.docx") ? QString() : QStringLiteral("打不开"));
  });
  document->open(QStringLiteral("/chat?sessionId=D1"), false);
  lines.clear();
  document->ensureWebView();
  ASSERT_TRUE(loaded(*document));
  WebView* docView = document->webView();
  for (const char* payload : {"{requestId: 'd1', sessionId: 'D1', url: 'ftp://x/a.docx'}",
                              "{requestId: 'd2', sessionId: 'D1', url: 'https://oss.velto.test/"
                              "a.docx', name: 'a.docx'}",
                              "{requestId: 'd3', sessionId: 'D1', url: 'https://oss.velto.test/"
                              "b.docx', name: 'b.docx'}"})
    eval(docView, post.arg("chat.file.open", payload));
  ASSERT_TRUE(waitUntil(
      [&] { return payloadsOf(received(docView), "chat.file.result").size() == 3; }, 20s));
  EXPECT_EQ(payloadsOf(received(docView), "chat.file.result"),
            (QList<QJsonObject>{{{"requestId", "d1"}, {"ok", "false"}, {"error", "附件地址无效"}},
                                {{"requestId", "d2"}, {"ok", "true"}},
                                {{"requestId", "d3"}, {"ok", "false"}, {"error", "打不开"}}}));
  EXPECT_EQ(opened, (QStringList{"D1:a.docx", "D1:b.docx"}));
}

// The type and request id of each message the page got, in order.
QStringList messageOrder(const QStringList& got) {
  QStringList out;
  for (const QString& text : got) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString requestId = message.value("payload").toObject().value("requestId").toString();
    out << message.value("type").toString() + (requestId.isEmpty() ? "" : " " + requestId);
  }
  return out;
}

TEST_F(WebEngineTest, TenantSwitchAndSignOutEndTheWebChatsStateBeforeThePageHears) {
  OwnerConfig owner;
  ChatApp chat;
  chat.chosenFolder = QStringLiteral("/work/old-account");
  auto services = std::make_shared<WebPageServices>();
  services->config = &owner.config;
  services->settings = &owner.settings;
  services->webChat = chat.environment();
  webNeighbours.pageRequest = [services](EmbeddedWebHost& host, const BridgeRequest& request,
                                         WebView* view) {
    return WebPageRequests::dispatch(services, host, request, view);
  };
  const auto none = [] { return std::optional<QUrl>(); };
  EmbeddedWebHosts hosts(env, {none, none, base("https://velto.velto.test")});
  EmbeddedWebHost& library = hosts.library();
  QObject::connect(&library, &EmbeddedWebHost::logged,
                   [this](const QString&, const QString& line) { lines << line; });
  library.ensureWebView();
  ASSERT_TRUE(loaded(library));
  WebView* view = library.webView();
  const QString post = QStringLiteral(
      "post(JSON.stringify({v: 1, type: 'chat.context', "
      "payload: %1}))");
  const auto order = [&] { return messageOrder(received(view)); };

  // A folder is picked and a dictation runs; then the tenant changes.
  eval(view, post.arg("{requestId: 'f', action: 'folder'}"));
  ASSERT_TRUE(waitUntil([&] { return order() == QStringList{"chat.result f"}; }));
  eval(view, post.arg("{requestId: 'v', action: 'voice'}"));
  ASSERT_TRUE(waitUntil([&] { return chat.steps == QStringList{"record"}; }));
  owner.config.advanceOwner();
  tenant = QStringLiteral("t2");
  hosts.pushTenantChanged(QStringLiteral("t2"));
  ASSERT_TRUE(waitUntil([&] { return order().size() == 3; }));
  EXPECT_EQ(order(), (QStringList{"chat.result f", "chat.result v", "tenant.changed"}));
  EXPECT_EQ(payloadsOf(received(view), "chat.result").at(1),
            (QJsonObject{{"requestId", "v"}, {"ok", "false"}, {"error", "语音输入已取消"}}));
  EXPECT_EQ(chat.steps, (QStringList{"record", "cancel"}));

  // The folder of the earlier tenant is no session's now.
  eval(view, post.arg("{requestId: 'a', action: 'adoptFolder', sessionId: 'S2'}"));
  ASSERT_TRUE(waitUntil([&] { return order().size() == 4; }));
  const QJsonObject adopted = payloadsOf(received(view), "chat.result").at(2);
  EXPECT_EQ(adopted.value("requestId").toString(), "a");
  EXPECT_FALSE(QJsonDocument::fromJson(adopted.value("context").toString().toUtf8())
                   .object()
                   .contains("folder_path"));
  EXPECT_EQ(chat.adopted, QStringList{"S2:-"});

  // A sign-out ends the next dictation before the page hears of it.
  eval(view, post.arg("{requestId: 'w', action: 'voice'}"));
  ASSERT_TRUE(waitUntil([&] { return chat.steps.size() == 3; }));
  owner.config.advanceOwner();
  token.reset();
  hosts.pushAuthRevoke();
  ASSERT_TRUE(waitUntil([&] { return order().size() == 6; }));
  EXPECT_EQ(order().mid(4), (QStringList{"chat.result w", "auth.revoke"}));
  EXPECT_EQ(chat.steps.last(), "cancel");
}

// Whether a file of the web profile's page storage holds `text` (the engine keeps removed
// values in its files until it compacts them).
bool pageStorageFilesHold(const QByteArray& text) {
  QDirIterator files(WebProfile::storageRoot() + "/storage", QDir::Files | QDir::Hidden,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    if (!path.contains("Local Storage") && !path.contains("Session Storage")) continue;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) return true;
  }
  return false;
}

// The identity script leaves the device token in the design site's page storage for older
// pages; a sign-out clears the service sites' storage while their pages stay open, and deletes
// the storage files at once (the mark removes what comes after at the next start).
TEST_F(WebEngineTest, ASignOutClearsTheDeviceTokenFromTheSitesPageStorage) {
  const auto none = [] { return std::optional<QUrl>(); };
  EmbeddedWebHosts hosts(env, {base("https://design.velto.test"), none, none});
  EmbeddedWebHost& design = hosts.design();
  QObject::connect(&design, &EmbeddedWebHost::logged,
                   [this](const QString&, const QString& line) { lines << line; });
  design.ensureWebView();
  ASSERT_TRUE(loaded(design));
  WebView* view = design.webView();
  eval(view, QStringLiteral("localStorage.setItem('page_own', 'x'); true"));
  ASSERT_EQ(eval(view, QStringLiteral("localStorage.getItem('device_token')")).toString(),
            "tok-123");
  ASSERT_TRUE(waitUntil([] { return pageStorageFilesHold("tok-123"); }, 30s))
      << "the engine writes the page storage to its files";

  token.reset();
  hosts.pushAuthRevoke();
  ASSERT_TRUE(waitUntil(
      [&] { return eval(view, QStringLiteral("localStorage.length")).toInt() == 0; }, 20s));
  EXPECT_TRUE(eval(view, QStringLiteral("localStorage.getItem('device_token')")).isNull());
  EXPECT_TRUE(waitUntil([] { return !pageStorageFilesHold("tok-123"); }, 10s));
  EXPECT_TRUE(QFileInfo::exists(WebProfile::storageRoot() + "/wipe-page-storage"));
  // The open page goes on with its storage.
  eval(view, QStringLiteral("localStorage.setItem('after', 'y'); true"));
  EXPECT_EQ(eval(view, QStringLiteral("localStorage.getItem('after')")).toString(), "y");
}

// Each shared site asks the main window's centres whether it is on screen each time, so a
// neighbour bound after the hosts were made answers; unbound, none is.
TEST_F(WebEngineTest, EachSharedSiteAsksTheScreensWhetherItsCentreIsOnScreen) {
  const auto none = [] { return std::optional<QUrl>(); };
  EmbeddedWebHosts hosts(env, {none, none, none});
  const QList<EmbeddedWebHost*> shared{&hosts.design(), &hosts.projects(), &hosts.library(),
                                       &hosts.settings()};
  const auto onScreen = [&] {
    QList<int> shown;
    for (int i = 0; i < shared.size(); ++i)
      if (shared.at(i)->site().isOnScreen()) shown << i;
    return shown;
  };
  EXPECT_EQ(onScreen(), QList<int>{});
  int centre = -1;
  webNeighbours.designOnScreen = [&] { return centre == 0; };
  webNeighbours.projectsOnScreen = [&] { return centre == 1; };
  webNeighbours.libraryOnScreen = [&] { return centre == 2; };
  webNeighbours.settingsOnScreen = [&] { return centre == 3; };
  for (centre = 0; centre < 4; ++centre) EXPECT_EQ(onScreen(), QList<int>{centre});
  auto unbound = env;
  unbound.neighbours = nullptr;
  EmbeddedWebHosts alone(unbound, {none, none, none});
  centre = 0;
  EXPECT_FALSE(alone.design().site().isOnScreen());
}

// The demo's stand-in for the document chat, in the document chat's host: it signs in, sends a
// turn with its session and lists the answer, and confirms a new conversation the app opens. The
// main window's web chat loading the same path is sent on to a page that is not there.
TEST_F(WebEngineTest, TheDemosChatStandInSpeaksOnlyInTheDocumentChat) {
  service->on("GET", "/chat", *DemoServiceAreas::bridgePage("/chat", service->baseURL()));
  service->on("GET", "/chat-unavailable", FakeReply::json(QJsonObject{{"code", 404}}, 404));
  OwnerConfig owner;
  auto services = std::make_shared<WebPageServices>();
  services->config = &owner.config;
  services->settings = &owner.settings;
  webNeighbours.pageRequest = [services](EmbeddedWebHost& host, const BridgeRequest& request,
                                         WebView* view) {
    return WebPageRequests::dispatch(services, host, request, view);
  };
  auto chat = makeHost(
      EmbeddedWebSite::documentChat(base("https://velto.velto.test"), [] { return false; }));
  QStringList asked;
  chat->setDocumentChatContext(
      [&](const QString& session, const QString& action, EmbeddedWebHost::DocumentChatAnswer done) {
        asked << session + "|" + action;
        done(QJsonObject{{"extra_context", "文档正文"}}, QString());
      });
  chat->open(QStringLiteral("/chat?sessionId=s1"), false);
  chat->ensureWebView();
  ASSERT_TRUE(loaded(*chat));
  WebView* view = chat->webView();
  const auto shown = [&] {
    return eval(view, "document.getElementById('answers').textContent").toString();
  };
  ASSERT_TRUE(waitUntil([&] { return shown().contains("客户端回答 auth.grant"); }, 10s));
  eval(view, "document.querySelector('button[title=\"chat.turnContext\"]').click()");
  ASSERT_TRUE(waitUntil([&] { return shown().contains("客户端回答 chat.result"); }, 10s));
  EXPECT_EQ(asked, QStringList{"s1|turn"});
  EXPECT_TRUE(shown().contains("ok=true")) << shown().toStdString();

  std::optional<std::optional<QString>> started;
  chat->startNewDocumentChat([&](const std::optional<QString>& error) { started = error; });
  ASSERT_TRUE(waitUntil([&] { return started.has_value(); }, 10s));
  EXPECT_EQ(*started, std::nullopt);
  EXPECT_EQ(eval(view, "location.search").toString(), "?newChat=1");

  auto web =
      makeHost(EmbeddedWebSite::library(base("https://velto.velto.test"), [] { return false; }));
  web->open(QStringLiteral("/chat?newChat=1"), false);
  lines.clear();
  web->ensureWebView();
  ASSERT_TRUE(waitUntil(
      [&] { return web->webView()->currentURL().path() == QLatin1String("/chat-unavailable"); },
      20s));
  EXPECT_TRUE(logged(QStringLiteral("HTTP 404"))) << lines.join('\n').toStdString();
}

}  // namespace
