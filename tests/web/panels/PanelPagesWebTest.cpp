// The page scripts and the web view registry on real pages, served by the fake service over
// TLS under the hosts of *.velto.test.
#include "../sidepanel/FakeSidePanelNeighbours.h"
#include "platform/SettingsStore.h"
#include "support/FakeService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "web/WebProfile.h"
#include "web/host/PageInjection.h"
#include "web/host/PanelHosts.h"
#include "web/host/WebView.h"
#include "web/host/WebViewRegistry.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>

#include <gtest/gtest.h>

extern FakeService* webTestService;

namespace {

using namespace std::chrono_literals;

const QString kAPI = QStringLiteral("https://api.velto.test");

PanelHosts pageHosts() {
  PanelHosts hosts;
  hosts.reportHosts = {"kzq.velto.test", "firm.velto.test"};
  hosts.platformHomeHost = "kzq.velto.test";
  hosts.ownAppHosts = {"docs.velto.test"};
  return hosts;
}

QByteArray html(const QByteArray& body = {}) {
  return "<!doctype html><html><head><meta charset=utf-8></head><body>" + body + "</body></html>";
}

// A page whose console must stay free of errors.
class PanelPagesWebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service = webTestService;
    ASSERT_NE(service, nullptr);
    service->on("GET", "/*", FakeReply::raw(200, html("<p>page</p>"), "text/html"));
    profile = WebProfile::shared(temporaryHome() + QStringLiteral("/web"));
  }
  std::unique_ptr<WebView> makeView() {
    auto view = std::make_unique<WebView>(profile);
    QObject::connect(view->page(), &QWebEnginePage::loadFinished, [this](bool ok) {
      finished++;
      if (!ok) failedLoads++;
    });
    // Console errors and uncaught errors of every page, read back after each load.
    view->addUserScript(
        "window.__consoleErrors=[];(function(){var e=console.error;console.error=function(){"
        "window.__consoleErrors.push([].join.call(arguments,' '));return e.apply(console,"
        "arguments);};window.addEventListener('error',function(x){"
        "window.__consoleErrors.push(String(x.message));});})();");
    view->resize(400, 300);
    view->show();
    return view;
  }
  bool load(WebView& view, const QString& address) {
    const int before = finished;
    view.loadURL(QUrl(address));
    if (!waitUntil([&] { return finished > before; }, 20s) || failedLoads != 0) return false;
    consoleErrors << eval(view, "JSON.stringify(window.__consoleErrors)").toString();
    return true;
  }
  void TearDown() override {
    for (const QString& errors : consoleErrors) EXPECT_EQ(errors, "[]");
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
  QJsonObject storage(WebView& view) {
    return QJsonDocument::fromJson(
               eval(view,
                    "(function(){var o={};for(var i=0;i<localStorage.length;i++){"
                    "var k=localStorage.key(i);o[k]=localStorage.getItem(k);}"
                    "return JSON.stringify(o);})()")
                   .toString()
                   .toUtf8())
        .object();
  }

  FakeService* service = nullptr;
  QWebEngineProfile* profile = nullptr;
  int finished = 0;
  int failedLoads = 0;
  QStringList consoleErrors;
};

TEST_F(PanelPagesWebTest, PrefillWritesOnlyTheReportHostsTopFrameAtPort443) {
  service->on("GET", "/prefill",
              FakeReply::raw(200,
                             html("<script>window.__frame='';window.addEventListener('message',"
                                  "function(e){window.__frame=e.data;});</script>"
                                  "<iframe src='https://firm.velto.test/frame'></iframe>"),
                             "text/html"));
  service->on(
      "GET", "/frame",
      FakeReply::raw(200,
                     html("<script>parent.postMessage(JSON.stringify({n:localStorage.length}),"
                          "'*');</script>"),
                     "text/html"));
  auto view = makeView();
  view->addUserScript(PageInjection::tokenPrefillScript(
      "T", PageInjection::tokenOrigins(pageHosts()), "h5-atDocumentStart"));
  ASSERT_TRUE(load(*view, "https://kzq.velto.test/prefill"));
  const QJsonObject stored = storage(*view);
  ASSERT_EQ(stored.size(), 9) << QJsonDocument(stored).toJson().toStdString();
  for (const QString& key : PageInjection::tokenKeys())
    EXPECT_EQ(stored.value(key).toString(), key == "Authorization" ? "Bearer T" : "T")
        << key.toStdString();
  ASSERT_TRUE(waitUntil([&] { return !eval(*view, "window.__frame").toString().isEmpty(); }, 10s));
  EXPECT_EQ(eval(*view, "window.__frame").toString(), "{\"n\":0}");

  ASSERT_TRUE(load(*view, "https://kzq.velto.test:8443/prefill"));
  EXPECT_EQ(eval(*view, "location.origin").toString(), "https://kzq.velto.test:8443");
  EXPECT_TRUE(storage(*view).isEmpty());

  ASSERT_TRUE(load(*view, "https://docs.velto.test/prefill"));
  EXPECT_TRUE(storage(*view).isEmpty());
}

TEST_F(PanelPagesWebTest, ResidueClearRemovesOldTokensFromReportPagesAndIsReadBack) {
  auto setup = makeView();
  ASSERT_TRUE(load(*setup, kAPI + "/setup"));
  eval(*setup,
       "localStorage.setItem('token','a');localStorage.setItem('kzq_token','b');"
       "localStorage.setItem('PSM.token','c');localStorage.setItem('theme','dark');1");

  auto view = makeView();
  view->addUserScript(PageInjection::residueClearScript(*PageInjection::apiOrigin(kAPI)));
  ASSERT_TRUE(load(*view, kAPI + "/other"));
  EXPECT_EQ(eval(*view, "typeof window.__veltoKZQResidueCleared").toString(), "undefined");
  EXPECT_EQ(storage(*view).size(), 4);

  LogCapture log(QStringLiteral("H5Panel"));
  ASSERT_TRUE(load(*view, kAPI + "/r/live/s1"));
  EXPECT_EQ(eval(*view, "window.__veltoKZQResidueCleared").toInt(), 3);
  EXPECT_EQ(storage(*view), (QJsonObject{{"theme", "dark"}}));
  PageInjection::checkResidueCleared(*view, QStringLiteral("H5Panel"), kAPI);
  ASSERT_TRUE(waitUntil([&] { return !log.messages().isEmpty(); }, 10s));
  EXPECT_EQ(log.messages(), QStringList{"报告页清掉旧版 KZQ 票残留 3 个键"});

  // Nothing left: the count is 0 and nothing is logged.
  ASSERT_TRUE(load(*view, kAPI + "/r/live/s1"));
  EXPECT_EQ(eval(*view, "window.__veltoKZQResidueCleared").toInt(), 0);
  PageInjection::checkResidueCleared(*view, QStringLiteral("H5Panel"), kAPI);
  eval(*view, "1");
  EXPECT_EQ(log.messages().size(), 1);
}

TEST_F(PanelPagesWebTest, IdentityScriptOnlyOnDeviceTokenOrigins) {
  auto view = makeView();
  view->addUserScript(PageInjection::identityScript("dev\"tok", "acme", "1.2.3", {"auth.request"},
                                                    PageInjection::identityOrigins(pageHosts())));
  ASSERT_TRUE(load(*view, "https://docs.velto.test/app"));
  const QJsonObject client =
      QJsonDocument::fromJson(
          eval(*view, "JSON.stringify(window.__VELTO_CLIENT__)").toString().toUtf8())
          .object();
  EXPECT_EQ(client.keys().size(), 9);
  EXPECT_EQ(client.value("deviceToken").toString(), "dev\"tok");
  EXPECT_EQ(client.value("platform").toString(), "macos");
  EXPECT_EQ(client.value("tenantId").toString(), "");
  EXPECT_TRUE(client.value("landing").isNull());
  for (const char* other : {"https://firm.velto.test/app", "https://docs.velto.test:8443/app"}) {
    ASSERT_TRUE(load(*view, other));
    EXPECT_EQ(eval(*view, "typeof window.__VELTO_CLIENT__").toString(), "undefined") << other;
  }
  ASSERT_TRUE(load(*view, "https://kzq.velto.test/app"));
  EXPECT_EQ(eval(*view, "typeof window.__VELTO_CLIENT__").toString(), "object");
}

TEST_F(PanelPagesWebTest, StorageProbeReportsPresenceAndLengthOnly) {
  auto view = makeView();
  ASSERT_TRUE(load(*view, "https://firm.velto.test/probe"));
  eval(*view, "localStorage.setItem('token','secret');1");
  const QJsonObject probe =
      QJsonDocument::fromJson(eval(*view, PageInjection::storageProbeScript({"token", "userToken"}))
                                  .toString()
                                  .toUtf8())
          .object();
  EXPECT_EQ(probe.value("page").toString(), "https://firm.velto.test/probe");
  EXPECT_EQ(probe.value("keys").toObject().value("token").toObject().value("len").toInt(), 6);
  EXPECT_TRUE(probe.value("keys").toObject().value("userToken").isNull());
  EXPECT_FALSE(QJsonDocument(probe).toJson().contains("secret"));
}

TEST_F(PanelPagesWebTest, RegistryFollowsItsCurrentViewAndForgetsOnReset) {
  WebViewRegistry registry;
  auto first = makeView();
  auto second = makeView();
  ASSERT_TRUE(load(*first, "https://docs.velto.test/a"));
  ASSERT_TRUE(load(*second, "https://docs.velto.test/b?token=secret-" + QString(80, u'x')));
  LogCapture log(QStringLiteral("WebRegistry"));

  registry.registerPage("页面A", "pa", {{"tools", "x"}}, *first);
  EXPECT_EQ(registry.currentPageHint(), std::nullopt);
  EXPECT_FALSE(registry.hasActiveWebView());
  registry.setCurrentWebView(first.get());
  EXPECT_TRUE(registry.hasActiveWebView());
  EXPECT_EQ(registry.currentPageHint(), (PageHintBadge{"页面A", "pa"}));
  EXPECT_EQ(registry.pageConfig(*first), (QJsonObject{{"tools", "x"}}));

  // The same view on another address keeps its hint until the change is reported.
  ASSERT_TRUE(load(*first, "https://docs.velto.test/c"));
  registry.setCurrentWebView(first.get());
  EXPECT_EQ(registry.currentPageHint(), (PageHintBadge{"页面A", "pa"}));
  registry.urlChanged(*second, first->currentURL());  // not current: nothing
  EXPECT_TRUE(registry.currentPageHint().has_value());
  registry.urlChanged(*first, first->currentURL());
  EXPECT_EQ(registry.currentPageHint(), std::nullopt);
  EXPECT_FALSE(registry.canGoBack());  // read when a view becomes current

  registry.registerPage("页面B", "pb", {}, *second);
  for (const QString& line : log.messages()) {
    EXPECT_FALSE(line.contains("secret")) << line.toStdString();
    EXPECT_LE(line.section("url='", 1).section("'", 0, 0).size(), 60);
  }
  registry.setCurrentWebView(nullptr);
  EXPECT_FALSE(registry.hasActiveWebView());
  registry.setCurrentWebView(first.get());
  EXPECT_TRUE(registry.canGoBack());
  registry.setCurrentWebView(nullptr);
  EXPECT_FALSE(registry.canGoBack());

  registry.setCurrentWebView(second.get());
  registry.setCurrentTabId(QString("t3"));
  QPointer<WebView> cached = new WebView(profile);
  registry.cacheWebView("k", cached);
  registry.reset();
  EXPECT_EQ(registry.currentWebView(), nullptr);
  EXPECT_EQ(registry.currentTabId(), std::nullopt);
  EXPECT_FALSE(registry.hasActiveWebView());
  EXPECT_EQ(registry.currentPageHint(), std::nullopt);
  EXPECT_EQ(registry.pageConfig(*second), std::nullopt);
  EXPECT_EQ(registry.cachedWebView("k"), nullptr);
  EXPECT_TRUE(waitUntil([&] { return cached.isNull(); }));

  // A released view stops being current by itself.
  registry.setCurrentWebView(first.get());
  first.reset();
  EXPECT_EQ(registry.currentWebView(), nullptr);
}

// The side panel store points the registry at the current owner's latest web tab that has a
// pooled web view, one main-queue turn after each pool step.
TEST_F(PanelPagesWebTest, StorePointsTheRegistryAtTheLatestPooledWebTab) {
  WebViewRegistry registry;
  SettingsStore settings(temporaryHome() + QStringLiteral("/store-settings.ini"));
  SidePanelStore store({settings, [] { return QString("acme"); }, [] { return QString("S"); },
                        [] { return std::optional<QString>(); }, nullptr, &registry, true});
  QHash<QString, WebView*> pooled;
  FakeSidePanelStoreNeighbours::bindTo(store).pooledWebView = [&](const QString& tabId) {
    return pooled.value(tabId);
  };
  const PanelOwner session = PanelOwner::session("S");
  const QString w1 = *store.openWebTab(session, QUrl("https://one.test/"));
  const QString w2 = *store.openWebTab(session, QUrl("https://two.test/"));
  store.openReportTab({"https://api.velto.test/r/live/S", "R", {}});  // active, never a target
  auto first = makeView();
  auto second = makeView();
  pooled = {{w1, first.get()}, {w2, second.get()}};
  const auto settled = [&] { return registry.currentTabId().has_value(); };

  LogCapture log(QStringLiteral("SidePanel"));
  store.syncWebViewPool();
  ASSERT_TRUE(waitUntil(settled));
  EXPECT_EQ(registry.currentTabId(), w2);
  EXPECT_EQ(registry.currentWebView(), second.get());

  store.activate(session, w1);
  ASSERT_TRUE(waitUntil([&] { return registry.currentTabId() == w1; }));
  EXPECT_EQ(registry.currentWebView(), first.get());
  store.syncWebViewPool();  // the same target again: no further line
  QCoreApplication::processEvents();

  pooled.clear();
  store.syncWebViewPool();
  ASSERT_TRUE(waitUntil([&] { return !settled(); }));
  EXPECT_EQ(registry.currentWebView(), nullptr);
  EXPECT_EQ(log.messages(),
            QStringList({"WebViewRegistry → " + w2 + "（s:S）",
                         "WebViewRegistry → " + w1 + "（s:S）", "WebViewRegistry → nil（s:S）"}));
}

}  // namespace
