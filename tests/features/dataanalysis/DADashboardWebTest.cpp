// The dashboard on a real page under Xvfb, served by the fake service over TLS as
// https://da.velto.test: the token in local storage and cookies of its own origin only, the
// page context through the bridge, reuse of the cached view, the restore of the saved page, and
// what an account change takes away. Draws the centre in light and dark when
// VELTO_SCREENSHOT_DIR is set.
#include "DAChatRig.h"
#include "features/dataanalysis/DADashboardController.h"
#include "features/dataanalysis/DADashboardPanelView.h"
#include "features/dataanalysis/DAWebViewCache.h"
#include "features/dataanalysis/DataAnalysisCenterView.h"
#include "support/LogCapture.h"
#include "support/ScreenshotSettle.h"
#include "support/TestEnvironment.h"
#include "ui/KitSymbolButton.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"
#include "web/ScriptMessage.h"
#include "web/WebProfile.h"
#include "web/host/WebView.h"
#include "web/panels/WebPanelCredentials.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

extern FakeService* webTestService;

namespace {

using namespace std::chrono_literals;

// Counts what a page posts to it: a message that comes after others shows they were handled.
struct MarkerHandler : ScriptMessageHandler {
  void didReceiveScriptMessage(const ScriptMessage&) override { ++received; }
  int received = 0;
};

// A dashboard that reports its page (the fragment) whenever it loads or its fragment changes.
const QByteArray kDashboardPage =
    "<!doctype html><html><head><meta charset=utf-8><title>数据看板</title></head>"
    "<body style='font:14px sans-serif;margin:24px'><h2>销售总览</h2>"
    "<p>本月销售额 128 万 · 环比 +12.3%</p><p>客单价 86 元 · 客流 1.49 万</p>"
    "<script>function post(){window.webkit.messageHandlers.daContext.postMessage("
    "{description:'销售总览 '+location.hash,brand_id:'B7',brand_name:'徐汇店'});}"
    "post();window.addEventListener('hashchange',post);</script></body></html>";

DeploymentDataAnalysis fixtureDeployment() {
  return DeploymentDataAnalysis{.dashboardURL = QStringLiteral("https://da.velto.test/#/"),
                                .dashboardOrigin = QStringLiteral("https://da.velto.test/"),
                                .cookieDomain = QStringLiteral(".da.velto.test"),
                                .debugTenantCode = QStringLiteral("517294"),
                                .defaultBrandCode = QStringLiteral("HQ01")};
}

class DADashboardWebTest : public testing::Test, public DAChatRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startDAChat());
    service = webTestService;
    service->on("GET", "/", FakeReply::raw(200, kDashboardPage, "text/html; charset=utf-8"));
    service->on("GET", "/other",
                FakeReply::raw(200, "<!doctype html><title>外站</title>", "text/html"));
    profile = WebProfile::shared(temporaryHome() + QStringLiteral("/web"));
    cache = std::make_unique<DAWebViewCache>(profile);
    makeModel();
  }
  void TearDown() override {
    panel.reset();
    cache.reset();
    ThemeManager::shared().setThemeMode(ThemeMode::light);
  }

  DADashboardPanelView& makePanel(std::optional<QString> token) {
    panel = std::make_unique<DADashboardPanelView>(
        DADashboardEnvironment{.cache = *cache,
                               .settings = *settings,
                               .deployment = fixtureDeployment(),
                               .clock = Clock::system(),
                               .openExternally = [this](const QUrl& url) { opened << url; }},
        *config, std::move(token),
        [this](const QJsonObject& body) {
          contexts << body;
          DataAnalysisCenterView::applyPageContext(*model, body);
        },
        [this] { return model->injectedContext(); });
    panel->resize(640, 480);
    panel->show();
    return *panel;
  }
  WebView* view() const { return cache->webView(); }
  QVariant eval(const QString& script) {
    QVariant out;
    bool done = false;
    view()->evaluate(script, [&](const QVariant& value) {
      out = value;
      done = true;
    });
    waitUntil([&] { return done; }, 10s);
    return out;
  }
  int pageLoads() const {
    int count = 0;
    for (const RecordedRequest& request : service->requests())
      if (request.method == "GET" && request.path == "/") ++count;
    return count;
  }
  QStringList dashboardCookies() const {
    QStringList names;
    for (const QNetworkCookie& cookie : cache->cookies().cookies())
      if (cookie.domain() == ".da.velto.test") names << QString::fromUtf8(cookie.name());
    return names;
  }

  FakeService* service = nullptr;
  QWebEngineProfile* profile = nullptr;
  std::unique_ptr<DAWebViewCache> cache;
  std::unique_ptr<DADashboardPanelView> panel;
  QList<QJsonObject> contexts;
  QList<QUrl> opened;
};

TEST_F(DADashboardWebTest, TheTokenReachesTheDashboardOriginOnlyAndTheViewIsReused) {
  const QString token = QStringLiteral("kzq-'quoted\"-token");
  makePanel(token);
  ASSERT_TRUE(waitUntil([&] { return !contexts.isEmpty(); }, 20s));
  EXPECT_EQ(contexts.first().value("brand_name").toString(), "徐汇店");
  EXPECT_EQ(model->injectedContext().value("brand_id").toString(), "B7");
  EXPECT_EQ(settings->value("da_last_page_hash").toString(), "#/");
  // Every key the dashboard's pages read the sign-in from; "Authorization" holds it as a bearer
  // token, "AUTHORIZATION" (the rule is case-sensitive) as it is.
  for (const auto& [key, value] :
       std::initializer_list<std::pair<const char*, QString>>{{"token", token},
                                                              {"access_token", token},
                                                              {"accessToken", token},
                                                              {"Authorization", "Bearer " + token},
                                                              {"AUTHORIZATION", token},
                                                              {"kzq_token", token},
                                                              {"userToken", token},
                                                              {"user_token", token}})
    EXPECT_EQ(eval(QStringLiteral("localStorage.getItem('%1')").arg(key)).toString(), value) << key;
  EXPECT_EQ(eval("localStorage.length").toInt(), 8);
  EXPECT_EQ(dashboardCookies().size(), 3);
  EXPECT_TRUE(eval("document.cookie").toString().contains("access_token="));

  // The same context again is not handed on.
  const qsizetype taken = contexts.size();
  ASSERT_TRUE(waitUntil([&] { return view() && !view()->page()->isLoading(); }, 10s));
  {
    LogCapture ignored(QStringLiteral("DADashboard"));
    eval("post()");
    ASSERT_TRUE(waitUntil([&] { return ignored.messages().contains("上下文未变，忽略"); }));
  }
  EXPECT_EQ(contexts.size(), taken);

  // Reopened: the same view, nothing loaded again.
  const WebView* first = view();
  const int loads = pageLoads();
  LogCapture log(QStringLiteral("DADashboard"));
  panel.reset();
  makePanel(QStringLiteral("another-token"));
  EXPECT_EQ(view(), first);
  EXPECT_TRUE(log.messages().contains("♻️ 复用缓存 WKWebView"));
  // A request the page makes now comes after any load the reopening would have started.
  eval("fetch('/marker').catch(() => {})");
  ASSERT_TRUE(waitUntil([&] {
    for (const RecordedRequest& request : service->requests())
      if (request.path == "/marker") return true;
    return false;
  }));
  EXPECT_EQ(pageLoads(), loads);
  EXPECT_EQ(eval("localStorage.getItem('token')").toString(), token);

  // Another origin in the same view gets nothing, and its messages count for nothing.
  const auto marker = std::make_shared<MarkerHandler>();
  view()->addScriptMessageHandler(QStringLiteral("marker"), marker);
  view()->loadURL(QUrl("https://other.velto.test/other"));
  ASSERT_TRUE(
      waitUntil([&] { return eval("location.host").toString() == "other.velto.test"; }, 20s));
  EXPECT_TRUE(eval("localStorage.getItem('token')").isNull());
  EXPECT_FALSE(eval("document.cookie").toString().contains("token"));
  eval(
      "window.webkit.messageHandlers.daContext.postMessage({description:'外站'});"
      "window.webkit.messageHandlers.marker.postMessage(1)");
  ASSERT_TRUE(waitUntil([&] { return marker->received == 1; }));
  EXPECT_EQ(contexts.size(), taken);
  EXPECT_FALSE(LogCapture::rawText().contains(token.toUtf8()));
}

TEST_F(DADashboardWebTest, ANewViewRestoresTheSavedPageAndAnAccountChangeClearsTheToken) {
  settings->setValue("da_last_page_hash", QStringLiteral("#/sales/overview?brand=7"));
  makePanel(QStringLiteral("tok-A"));
  // The first page's context is held back; the saved page is loaded and its context taken.
  ASSERT_TRUE(waitUntil(
      [&] {
        return !contexts.isEmpty() && contexts.last().value("description").toString() ==
                                          "销售总览 #/sales/overview?brand=7";
      },
      20s));
  EXPECT_EQ(contexts.size(), 1);
  EXPECT_EQ(view()->currentURL().fragment(), "/sales/overview?brand=7");
  ASSERT_TRUE(waitUntil([&] { return panel->controller().canGoBack(); }, 10s));
  EXPECT_TRUE(panel->backButton()->isEnabled());
  EXPECT_EQ(panel->debugButton(), nullptr);

  // An account change, wired as the app wires it: the view goes with its cookies and the
  // chat's context; the next view has no token.
  QObject::connect(model.get(), &DAChatViewModel::accountReset, cache.get(),
                   &DAWebViewCache::clear);
  config->setTenantCode(QStringLiteral("517294"));
  model->resetForAccountChange();
  panel.reset();
  ASSERT_TRUE(waitUntil([&] { return dashboardCookies().isEmpty(); }, 10s));
  ASSERT_TRUE(waitUntil([&] { return model->injectedContext().isEmpty(); }));
  contexts.clear();
  makePanel(std::nullopt);
  EXPECT_NE(panel->debugButton(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return !contexts.isEmpty(); }, 20s));
  EXPECT_EQ(eval("localStorage.length").toInt(), 0) << "no key keeps the last account's token";
  EXPECT_FALSE(eval("document.cookie").toString().contains("token"));
}

TEST_F(DADashboardWebTest, ClearingTheCacheTakesTheTokenOutOfThePagesStorage) {
  makePanel(QStringLiteral("tok-A"));
  ASSERT_TRUE(waitUntil([&] { return !contexts.isEmpty(); }, 20s));
  ASSERT_EQ(eval("localStorage.getItem('kzq_token')").toString(), "tok-A");
  const QPointer<WebView> cached = view();
  cache->clear();
  panel.reset();
  ASSERT_TRUE(waitUntil([&] { return cached.isNull(); }, 10s));

  // Another page of the dashboard's origin, without the dashboard's scripts, reads the storage
  // the signed-out account left behind.
  WebView reader(profile);
  reader.loadURL(QUrl("https://da.velto.test/other"));
  QVariant keys;
  ASSERT_TRUE(waitUntil(
      [&] {
        if (reader.page()->isLoading() || reader.currentURL().path() != "/other") return false;
        bool done = false;
        reader.evaluate(QStringLiteral("JSON.stringify(Object.keys(localStorage))"),
                        [&](const QVariant& value) {
                          keys = value;
                          done = true;
                        });
        return waitUntil([&] { return done; }, 5s) && keys.isValid();
      },
      20s));
  EXPECT_EQ(keys.toString(), "[]");
}

TEST_F(DADashboardWebTest, TheMainFrameStaysOnTheDashboardsOriginAndOtherAddressesGoToTheBrowser) {
  const int loads = pageLoads();
  makePanel(QStringLiteral("tok-A"));
  ASSERT_TRUE(waitUntil([&] { return !contexts.isEmpty(); }, 20s));
  // A new view loads its page once more after the first load; what follows reads the page
  // that stays, not one still coming.
  ASSERT_TRUE(
      waitUntil([&] { return pageLoads() == loads + 2 && !view()->page()->isLoading(); }, 20s));
  // Asked again until the page, which may still be restoring its place, takes the script.
  ASSERT_TRUE(waitUntil(
      [&] {
        if (!view()->page()->isLoading()) eval("location.href='https://other.velto.test/other'");
        return !opened.isEmpty();
      },
      20s));
  EXPECT_EQ(opened.first(), QUrl("https://other.velto.test/other"));
  opened = {opened.first()};
  // The refusal came first; the evaluation's round trip through the page is the check.
  EXPECT_EQ(eval("location.host").toString(), "da.velto.test");
  EXPECT_EQ(eval("document.title").toString(), "数据看板");

  // A page of its own origin is followed; a script address is refused without a browser.
  eval("location.href='/other'");
  ASSERT_TRUE(waitUntil([&] { return eval("location.pathname").toString() == "/other"; }, 20s));
  eval("location.href='https://da.velto.test/#/'");
  ASSERT_TRUE(waitUntil([&] { return eval("location.pathname").toString() == "/"; }, 20s));
  ASSERT_TRUE(waitUntil(
      [&] {
        if (!view()->page()->isLoading()) eval("window.open('https://third.velto.test/', '_self')");
        return opened.size() >= 2;
      },
      20s));
  EXPECT_EQ(opened.last(), QUrl("https://third.velto.test/"));
  EXPECT_EQ(eval("location.host").toString(), "da.velto.test");
}

TEST_F(DADashboardWebTest, TheCentreHoldsTheDashboardTheHandleAndTheChat) {
  storeMessages(
      "da_chat_messages_v1_tenant-1",
      {question(QStringLiteral("本月销售额较上月差多少？")), [] {
         DAChatMessage reply =
             answer(QStringLiteral("本月销售额 **128 万**，较上月增加 14 万，环比增长 12.3%。"));
         reply.steps = {DAStep{.name = "意图解析", .status = "done", .content = "识别为环比分析"},
                        DAStep{.name = "sql_gen",
                               .status = "done",
                               .content = "SELECT month, SUM(amount) FROM sales"},
                        DAStep{.name = "生成结论",
                               .status = "done",
                               .content = "",
                               .summary = "本月较上月 +14 万"}};
         return reply;
       }()});
  settings->setValue("da_dashboard_width", 1100.0);
  makeModel();
  makePanel(QStringLiteral("tok"));
  DataAnalysisCenterView centre(*model, *settings, panel.release(), QStringLiteral("HQ01"));
  centre.resize(900, 620);
  centre.show();
  ASSERT_TRUE(waitUntil([&] { return !contexts.isEmpty(); }, 20s));
  // A stored 1100 in a 900-wide row shows 540 and stays 1100.
  EXPECT_EQ(centre.dashboardWidth(), 1100);
  EXPECT_EQ(centre.shownDashboardWidth(), 540);
  EXPECT_EQ(centre.dashboard()->width(), 540);

  const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  for (const bool dark : {false, true}) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    settleForScreenshot(centre);
    EXPECT_TRUE(centre.grab().save(QDir(dir).filePath(dark ? "dataanalysis-centre-dark.png"
                                                           : "dataanalysis-centre-light.png")));
  }
}

}  // namespace
