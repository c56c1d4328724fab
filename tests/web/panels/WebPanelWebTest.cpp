// The embedded web panel and the report windows on real pages, served by the fake service over
// TLS under the hosts of *.velto.test. With VELTO_SCREENSHOT_DIR set, the panel's toolbar and a
// report window are also drawn in light and dark.
#include "core/LoggedText.h"
#include "support/FakeService.h"
#include "support/LogCapture.h"
#include "support/ScreenshotSettle.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"
#include "web/WebProfile.h"
#include "web/host/PageInjection.h"
#include "web/host/WebView.h"
#include "web/host/WebViewRegistry.h"
#include "web/panels/EmbeddedWebPanel.h"
#include "web/panels/EmbeddedWebPanelView.h"
#include "web/panels/ReportWindow.h"
#include "web/panels/WebPanelCredentials.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWebEngineHistory>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

extern FakeService* webTestService;

namespace {

using namespace std::chrono_literals;

const QString kAPI = QStringLiteral("https://api.velto.test");

PanelHosts webPanelPageHosts() {
  PanelHosts hosts;
  hosts.reportHosts = {"kzq.velto.test", "firm.velto.test"};
  hosts.platformHomeHost = "kzq.velto.test";
  hosts.ownAppHosts = {"docs.velto.test"};
  return hosts;
}

QByteArray panelHtml(const QByteArray& body, const QByteArray& title = "页面") {
  return "<!doctype html><html><head><meta charset=utf-8><title>" + title +
         "</title></head><body style='font:14px sans-serif'>" + body + "</body></html>";
}

// Saves `picture` as VELTO_SCREENSHOT_DIR/<name>-<light|dark>.png.
void savePicture(const QPixmap& picture, const QString& name, bool dark) {
  const QString folder = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  EXPECT_TRUE(picture.save(QDir(folder).filePath(
      name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")))));
}

// The chat's shown session, read when asked.
struct FakeChat : WebPanelChat {
  explicit FakeChat(std::optional<QString>& session) : session(session) {}
  std::optional<QString> currentSessionId() override { return session; }
  std::optional<QString>& session;
};

class WebPanelWebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service = webTestService;
    ASSERT_NE(service, nullptr);
    profile = WebProfile::shared(temporaryHome() + QStringLiteral("/web"));
    cookies = std::make_unique<WebCookieMirror>(profile->cookieStore());
    env.profile = profile;
    env.registry = &registry;
    env.cookies = cookies.get();
    env.reloadNotices = &notices;
    env.hosts = webPanelPageHosts();
    env.serviceCookieDomain = QStringLiteral(".velto.test");
    env.platformCookieDomainWords = {QStringLiteral("velto")};
    env.apiBaseURL = [] { return kAPI; };
    env.deviceToken = [this] { return deviceToken; };
    env.neighbours = std::make_shared<WebPanelNeighbours>();
    env.neighbours->chat.bind(std::make_shared<FakeChat>(session));
    env.pageScript = EmbeddedWebPanel::bundledPageScript();
    settings.debugTenantCode = QStringLiteral("517294");
    settings.ownWebDomain = QStringLiteral("docs.velto.test");
    settings.tenantCode = [this] { return tenant; };
    settings.menuKzqToken = [] { return std::optional<QString>(QStringLiteral("menu-token")); };
  }
  void TearDown() override { ThemeManager::shared().setThemeMode(ThemeMode::light); }

  std::unique_ptr<WebPanelView> makePanel() {
    auto view = std::make_unique<WebPanelView>(env, settings, ThemeManager::shared());
    view->resize(720, 480);
    view->show();
    return view;
  }
  static EmbeddedWebPanelPage page(const QString& url, std::optional<QString> token = {},
                                   std::optional<QString> sessionId = {}) {
    return EmbeddedWebPanelPage{QUrl(url), std::move(token), std::nullopt, std::move(sessionId)};
  }
  bool shows(WebView* view, const QString& path) {
    return waitUntil(
        [&] {
          // The page's own location: the view's address moves to a load's target before it
          // starts, while the old document still answers.
          return view && !view->page()->isLoading() &&
                 eval(view, "location.pathname+'|'+document.readyState").toString() ==
                     path + "|complete";
        },
        20s);
  }
  QVariant eval(WebView* view, const QString& script) {
    QVariant out;
    bool done = false;
    view->evaluate(script, [&](const QVariant& value) {
      out = value;
      done = true;
    });
    waitUntil([&] { return done; }, 10s);
    return out;
  }
  QList<RecordedRequest> requestsTo(const QString& path) const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : service->requests())
      if (request.path == path) found << request;
    return found;
  }

  FakeService* service = nullptr;
  QWebEngineProfile* profile = nullptr;
  WebViewRegistry registry;
  std::unique_ptr<WebCookieMirror> cookies;
  WebPanelReloadNotices notices;
  EmbeddedWebPanelEnvironment env;
  WebPanelViewSettings settings;
  std::optional<QString> deviceToken;
  std::optional<QString> session;
  std::optional<QString> tenant;
};

TEST_F(WebPanelWebTest, AThirdPartyPageIsLoadedBareAndItsMessagesCountForNothing) {
  service->on("GET", "/wp-bare",
              FakeReply::raw(200,
                             panelHtml("<script>window.webkit.messageHandlers.veltoRegister."
                                       "postMessage({title:'外站',page_id:'x',tools:['t']});"
                                       "window.__posted=true;</script>"),
                             "text/html"));
  service->on("GET", "/wp-bare-own",
              FakeReply::raw(200,
                             panelHtml("<script>window.webkit.messageHandlers.veltoRegister."
                                       "postMessage({title:'自家页'});</script>"),
                             "text/html"));
  deviceToken = QStringLiteral("DT-bare");
  QList<std::optional<PageHintBadge>> hints;
  QObject::connect(&registry, &WebViewRegistry::currentPageHintChanged,
                   [&] { hints << registry.currentPageHint(); });
  LogCapture log(QStringLiteral("WebPanel"));
  auto panel = makePanel();
  // A platform token changes nothing for a page outside the report hosts.
  panel->showPage("外站", page("https://third.velto.test/wp-bare", "KT-bare", "s-bare"));
  WebView* view = panel->panel()->webView();
  ASSERT_TRUE(shows(view, "/wp-bare")) << log.messages().join('\n').toStdString();
  ASSERT_TRUE(waitUntil([&] { return eval(view, "window.__posted===true").toBool(); }));
  for (const RecordedRequest& request : requestsTo("/wp-bare")) {
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_FALSE(request.header("Cookie").contains("DT-bare"));
    EXPECT_FALSE(request.header("Cookie").contains("KT-bare"));
  }
  EXPECT_EQ(eval(view, "localStorage.length").toInt(), 0);
  EXPECT_TRUE(log.messages().contains(
      "🔒 host=third.velto.test 不收设备票（也没走 KZQ 注入），裸 load、不注入任何凭据"));
  EXPECT_TRUE(log.messages().contains("KZQ auth NOT injected: hasToken=true kzqHost=false"));

  // The same panel on an own page: its registration is the first hint the registry ever shows.
  panel->showPage("自家", page("https://docs.velto.test/wp-bare-own", "KT-bare", "s-bare"));
  ASSERT_TRUE(waitUntil([&] { return !hints.isEmpty(); }, 20s));
  EXPECT_EQ(hints.first(), (PageHintBadge{"自家页", ""}));
  EXPECT_FALSE(LogCapture::rawText().contains("DT-bare"));
  EXPECT_FALSE(LogCapture::rawText().contains("KT-bare"));
}

TEST_F(WebPanelWebTest, APlatformPageLoadsOnlyOnceItsCookiesAreReadable) {
  service->on("GET", "/wp-plat",
              FakeReply::raw(200,
                             panelHtml("<script>window.__cookiesAtStart=document.cookie;"
                                       "console.log('tok', 'KT-plat', 42);</script><p>平台</p>"),
                             "text/html"));
  LogCapture log(QStringLiteral("WebPanel"));
  LogCapture console(QStringLiteral("WebView·JS"));
  auto panel = makePanel();
  panel->showPage("平台", page("https://firm.velto.test/wp-plat", "KT-plat", "s-plat"));
  WebView* view = panel->panel()->webView();
  EXPECT_EQ(registry.cachedWebView("kzq-h5-panel"), view);
  ASSERT_TRUE(shows(view, "/wp-plat")) << log.messages().join('\n').toStdString();
  const QString atStart = eval(view, "window.__cookiesAtStart").toString();
  EXPECT_TRUE(atStart.contains("access_token=KT-plat"))
      << atStart.toStdString() << log.messages().join(QChar(10)).toStdString();
  EXPECT_TRUE(atStart.contains("Authorization=Bearer KT-plat")) << atStart.toStdString();
  const QList<RecordedRequest> loads = requestsTo("/wp-plat");
  ASSERT_FALSE(loads.isEmpty());
  for (const RecordedRequest& request : loads) {
    EXPECT_TRUE(request.header("Cookie").contains("token=KT-plat"));
    EXPECT_FALSE(request.hasHeader("Authorization"));
  }
  EXPECT_EQ(eval(view, "localStorage.getItem('Authorization')").toString(), "Bearer KT-plat");
  EXPECT_EQ(eval(view, "localStorage.getItem('AUTHORIZATION')").toString(), "KT-plat");
  const QStringList lines = log.messages();
  const qsizetype written = lines.indexOf("KZQ: 3 cookies written to store");
  ASSERT_GE(written, 0);
  const auto loading = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
    return line.startsWith("KZQ: all cookies ready, loading") ||
           line.startsWith("KZQ reload with token: ");
  });
  ASSERT_NE(loading, lines.end());
  EXPECT_LT(written, loading - lines.begin());
  // Console lines of the platform page reach the log as their length and tag: the page may echo
  // what the user typed, or its token.
  ASSERT_TRUE(waitUntil([&] {
    return console.messages().contains("console.log " + LoggedText::typed("tok KT-plat 42"));
  }));
  ASSERT_TRUE(waitUntil([&] { return log.messages().filter("🍪 kzq cookies (").size() > 0; }));
  EXPECT_FALSE(LogCapture::rawText().contains("KT-plat"));

  // A new token reloads the page with it.
  panel->showPage("平台", page("https://firm.velto.test/wp-plat", "KT-next", "s-plat"));
  ASSERT_TRUE(waitUntil(
      [&] {
        return requestsTo("/wp-plat").last().header("Cookie").contains("access_token=KT-next");
      },
      20s));
  EXPECT_TRUE(log.messages().filter("token 更新").size() > 0);
}

TEST_F(WebPanelWebTest, ADeviceTokenPageGetsItsHeaderAndOnlyClickedLinksAreReissued) {
  const QByteArray body =
      "<a id=next href='/wp-dev-next'>next</a> <a id=port href='https://docs.velto.test:8443/"
      "wp-dev-port'>port</a> <a id=away href='https://docs.velto.test/wp-dev-away'>away</a>"
      "<form id=f method=post action='/wp-dev-form'><input name=a value=1></form>"
      "<script>window.__cookiesAtStart=document.cookie;"
      "window.webkit.messageHandlers.veltoRegister.postMessage({title:'开发页',page_id:'dev',"
      "tools:['x']});</script>";
  for (const char* path : {"/wp-dev", "/wp-dev-next", "/wp-dev-port"})
    service->on("GET", path, FakeReply::raw(200, panelHtml(body), "text/html"));
  service->on("POST", "/wp-dev-form", FakeReply::raw(200, panelHtml(body), "text/html"));
  deviceToken = QStringLiteral("DT-dev");
  auto panel = makePanel();
  panel->showPage("开发", page("https://docs.velto.test/wp-dev", std::nullopt, "s-dev"));
  WebView* view = panel->panel()->webView();
  ASSERT_TRUE(shows(view, "/wp-dev"));
  ASSERT_EQ(requestsTo("/wp-dev").size(), 1);
  EXPECT_EQ(requestsTo("/wp-dev").first().header("Authorization"), "Bearer DT-dev");
  EXPECT_TRUE(eval(view, "window.__cookiesAtStart").toString().contains("velto_token=DT-dev"));
  ASSERT_TRUE(waitUntil([&] { return registry.currentPageHint().has_value(); }));
  EXPECT_EQ(registry.currentPageHint(), (PageHintBadge{"开发页", "dev"}));
  EXPECT_EQ(registry.pageConfig(*view).value_or(QJsonObject()).value("tools").toArray().size(), 1);

  eval(view, "document.getElementById('next').click()");
  ASSERT_TRUE(shows(view, "/wp-dev-next"));
  EXPECT_EQ(requestsTo("/wp-dev-next").first().header("Authorization"), "Bearer DT-dev");
  ASSERT_TRUE(waitUntil([&] { return registry.canGoBack(); }));

  // A form keeps its method and body and is never re-issued.
  eval(view, "document.getElementById('f').submit()");
  ASSERT_TRUE(waitUntil([&] { return !requestsTo("/wp-dev-form").isEmpty(); }, 20s));
  const RecordedRequest form = requestsTo("/wp-dev-form").first();
  EXPECT_EQ(form.method, "POST");
  EXPECT_EQ(form.body, "a=1");
  EXPECT_FALSE(form.hasHeader("Authorization"));
  ASSERT_TRUE(shows(view, "/wp-dev-form"));

  // Another port is another origin: no header.
  eval(view, "document.getElementById('port').click()");
  ASSERT_TRUE(shows(view, "/wp-dev-port"));
  EXPECT_FALSE(requestsTo("/wp-dev-port").first().hasHeader("Authorization"));
  EXPECT_FALSE(LogCapture::rawText().contains("DT-dev"));
}

TEST_F(WebPanelWebTest, ASessionsWebViewIsReusedAndOnlyItsOwnRefreshReachesIt) {
  service->on("GET", "/wp-cache-a", FakeReply::raw(200, panelHtml("<p>a</p>"), "text/html"));
  service->on("GET", "/wp-cache-b", FakeReply::raw(200, panelHtml("<p>b</p>"), "text/html"));
  session = QStringLiteral("s-cache");
  QPointer<WebView> built;
  {
    auto first = makePanel();
    first->showPage("A", page("https://docs.velto.test/wp-cache-a", std::nullopt, "s-cache"));
    built = first->panel()->webView();
    ASSERT_TRUE(shows(built, "/wp-cache-a"));
  }
  ASSERT_TRUE(built);
  EXPECT_EQ(registry.currentWebView(), nullptr);
  EXPECT_EQ(registry.cachedWebView("s-cache"), built.data());

  LogCapture log(QStringLiteral("WebPanel"));
  auto second = makePanel();
  second->showPage("B", page("https://docs.velto.test/wp-cache-b", std::nullopt, "s-cache"));
  EXPECT_EQ(second->panel()->webView(), built.data());
  EXPECT_EQ(registry.currentWebView(), built.data());
  EXPECT_TRUE(log.messages().contains("♻️ 复用缓存 WebView: s-cache"));
  EXPECT_EQ(built->currentURL().path(), "/wp-cache-a");

  // The refresh of this panel's URL text is not the text the web view was built for.
  second->requestReload();
  notices.post(QStringLiteral("https://docs.velto.test/wp-cache-a"));
  ASSERT_TRUE(waitUntil([&] { return requestsTo("/wp-cache-a").size() == 2; }, 20s));
  EXPECT_EQ(log.messages().filter("🔄 强制刷新").size(), 1);
  EXPECT_TRUE(requestsTo("/wp-cache-b").isEmpty());
  ASSERT_TRUE(shows(built, "/wp-cache-a"));

  // about:blank never keeps the page's place, and window.close() leaves it open.
  eval(built, "location.href='about:blank'; 1");
  ASSERT_TRUE(
      waitUntil([&] { return log.messages().contains("🚫 拦截 about:blank 导航，保持当前页面"); }));
  ASSERT_TRUE(shows(built, "/wp-cache-a"));
  eval(built, "window.close(); 1");
  EXPECT_TRUE(shows(built, "/wp-cache-a"));

  // A reset takes the cached web view; the panel builds a new one for its next page.
  registry.reset();
  EXPECT_TRUE(waitUntil([&] { return built.isNull(); }));
  second->showPage("B", page("https://docs.velto.test/wp-cache-b", std::nullopt, "s-cache"));
  ASSERT_TRUE(second->panel()->webView());
  EXPECT_TRUE(shows(second->panel()->webView(), "/wp-cache-b"));
}

TEST_F(WebPanelWebTest, TheToolbarFollowsTheRegistryAndTheThemeReachesOwnPages) {
  service->on("GET", "/wp-tool", FakeReply::raw(200, panelHtml("<h1>周报看板</h1>"), "text/html"));
  service->on("GET", "/wp-tool-2", FakeReply::raw(200, panelHtml("<h1>第二页</h1>"), "text/html"));
  tenant = QStringLiteral("517294");
  auto panel = makePanel();
  panel->showPage("周报看板",
                  page("https://docs.velto.test/wp-tool#/path?x=1", std::nullopt, "s-tool"));
  WebView* view = panel->panel()->webView();
  ASSERT_TRUE(shows(view, "/wp-tool"));
  EXPECT_FALSE(panel->backButton()->isEnabled());
  EXPECT_TRUE(panel->debugButton()->isVisibleTo(panel.get()));

  panel->applyThemeHash(true);
  ASSERT_TRUE(
      waitUntil([&] { return eval(view, "location.hash").toString() == "#/path?x=1&dark=1"; }));
  panel->applyThemeHash(false);
  ASSERT_TRUE(waitUntil([&] { return eval(view, "location.hash").toString() == "#/path?x=1"; }));
  eval(view, "history.replaceState(null,'',location.pathname);1");
  panel->applyThemeHash(true);
  ASSERT_TRUE(waitUntil([&] { return eval(view, "location.hash").toString() == "#?dark=1"; }));

  LogCapture debug(QStringLiteral("WebPanel·DEBUG"));
  panel->logDebugInfo();
  ASSERT_TRUE(waitUntil([&] { return debug.messages().size() == 4; }));
  EXPECT_EQ(debug.messages()[0], "pageURL=https://docs.velto.test/wp-tool");
  EXPECT_EQ(debug.messages()[1], "kzqToken(panel)=nil");
  EXPECT_EQ(debug.messages()[2], "kzqToken(menu)=len=10");
  EXPECT_TRUE(debug.messages()[3].startsWith("localStorage={"));

  view->page()->load(QUrl("https://docs.velto.test/wp-tool-2"));
  ASSERT_TRUE(shows(view, "/wp-tool-2"));
  ASSERT_TRUE(waitUntil([&] { return panel->backButton()->isEnabled(); }));
  panel->goHome();
  ASSERT_TRUE(shows(view, "/wp-tool"));

  ThemeManager& theme = ThemeManager::shared();
  for (const bool dark : {false, true}) {
    theme.setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    QCoreApplication::processEvents();
    QPixmap toolbar(panel->toolbar()->size() * 2);
    toolbar.setDevicePixelRatio(2);
    panel->toolbar()->render(&toolbar);
    savePicture(toolbar, QStringLiteral("web-panel-toolbar"), dark);
  }
  // The dark switch reached the page of the own web domain.
  ASSERT_TRUE(waitUntil([&] { return eval(view, "location.hash").toString().contains("dark=1"); }));

  tenant = QStringLiteral("000001");
  panel->showPage("周报看板", page("https://docs.velto.test/wp-tool", std::nullopt, "s-tool"));
  EXPECT_FALSE(panel->debugButton()->isVisibleTo(panel.get()));
  panel->hide();
  EXPECT_EQ(registry.currentWebView(), nullptr);
}

class ReportWindowWebTest : public WebPanelWebTest {
 protected:
  ReportWindowEnvironment reportEnv() {
    ReportWindowEnvironment renv;
    renv.profile = [this] { return profile; };
    renv.network = &network;
    renv.apiBaseURL = [] { return kAPI; };
    renv.applyCommonHeaders = [](QNetworkRequest& request) {
      request.setRawHeader("Authorization", "Bearer DT-rep");
      request.setRawHeader("X-Tenant-Code", "acme");
    };
    renv.inViewHosts = {QStringLiteral("lark.velto.test")};
    renv.openInBrowser = [this](const QUrl& url) { external << url; };
    return renv;
  }
  static int reportWindowCount() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName().startsWith("report-") && widget->isVisible()) ++count;
    return count;
  }

  QNetworkAccessManager network;
  QList<QUrl> external;
};

TEST_F(ReportWindowWebTest, AReportIdReusesItsWindowAndLinksLeaveByTheirWholeHost) {
  const QByteArray report = panelHtml(
      "<h1 style='color:#334'>第 12 周经营周报</h1><p>营收 1,024 万，环比 +8%。</p>"
      "<a id=inview href='https://docs.lark.velto.test/wp-lark'>飞书文档</a> "
      "<a id=out href='https://notlark.velto.test/wp-out'>外部链接</a>",
      "周报");
  service->on("GET", "/r/*", FakeReply::raw(200, report, "text/html"));
  service->on("GET", "/wp-lark", FakeReply::raw(200, panelHtml("<p>lark</p>"), "text/html"));
  LogCapture log(QStringLiteral("Report"));
  ReportWindows reports(reportEnv());

  QPointer<QWidget> first = reports.open(QUrl(kAPI + "/r/rep12345"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->objectName(), "report-rep12345");
  EXPECT_EQ(first->size(), QSize(1180, 820));
  ASSERT_TRUE(waitUntil([&] { return first->windowTitle() == "周报"; }, 20s));
  ASSERT_EQ(requestsTo("/r/rep12345").size(), 1);
  EXPECT_EQ(requestsTo("/r/rep12345").first().header("Authorization"), "Bearer DT-rep");
  EXPECT_EQ(requestsTo("/r/rep12345").first().header("X-Tenant-Code"), "acme");

  EXPECT_EQ(reports.open(QUrl(kAPI + "/r/rep12345?again=1")), first.data());
  EXPECT_EQ(reportWindowCount(), 1);
  EXPECT_TRUE(log.messages().contains("前置已有报告窗口 rid=rep12345"));
  QPointer<QWidget> second = reports.open(QUrl(kAPI + "/r/rep67890"));
  EXPECT_NE(second.data(), first.data());
  EXPECT_EQ(reportWindowCount(), 2);

  // The same host on another port is a report link, but gets no device token.
  QPointer<QWidget> port = reports.open(QUrl("https://api.velto.test:8443/r/portrep1"));
  ASSERT_TRUE(waitUntil([&] { return !requestsTo("/r/portrep1").isEmpty(); }, 20s));
  EXPECT_FALSE(requestsTo("/r/portrep1").first().hasHeader("Authorization"));

  WebView* view = first->findChild<WebView*>();
  ASSERT_TRUE(view);
  eval(view, "document.getElementById('out').click()");
  ASSERT_TRUE(waitUntil([&] { return !external.isEmpty(); }));
  EXPECT_EQ(external, QList<QUrl>{QUrl("https://notlark.velto.test/wp-out")});
  EXPECT_EQ(view->currentURL().path(), "/r/rep12345");

  for (const bool dark : {false, true}) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    first->raise();
    settleForScreenshot(*first);
    savePicture(first->screen()->grabWindow(first->winId()), QStringLiteral("report-window"), dark);
  }

  eval(view, "document.getElementById('inview').click()");
  ASSERT_TRUE(shows(view, "/wp-lark"));
  EXPECT_EQ(external.size(), 1);

  // A link clicked in the app: reports open their window, other pages the browser.
  EXPECT_TRUE(reports.openLinkAction(QUrl(kAPI + "/r/rep67890")));
  EXPECT_EQ(reportWindowCount(), 3);
  EXPECT_FALSE(reports.openLinkAction(QUrl("https://example.com/a")));
  EXPECT_EQ(external.last(), QUrl("https://example.com/a"));
  for (QWidget* window : {first.data(), second.data(), port.data()}) window->close();
  EXPECT_TRUE(waitUntil([&] { return !first && !second && !port; }));
}

}  // namespace
