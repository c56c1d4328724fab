// The H5 web views, the preview panel and the side panel's pool on real pages, served by the
// fake service over TLS under the hosts of *.velto.test: the API server's reports, the
// business platform, an own application, a cloud console and an outside site.
#include "../sidepanel/FakeSidePanelChat.h"
#include "../sidepanel/FakeSidePanelNeighbours.h"
#include "../sidepanel/SidePanelLeaseRig.h"
#include "FakeH5PanelNeighbours.h"
#include "core/LoggedText.h"
#include "platform/SettingsStore.h"
#include "support/FakeService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "ui/ThemeManager.h"
#include "web/WebProfile.h"
#include "web/host/H5PanelController.h"
#include "web/host/H5PanelWebView.h"
#include "web/host/H5PreviewPanelView.h"
#include "web/host/PageInjection.h"
#include "web/host/WebView.h"
#include "web/sidepanel/PooledWebViewHost.h"
#include "web/sidepanel/SidePanelCapsMirror.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelTab.h"
#include "web/sidepanel/SidePanelWebLeases.h"
#include "web/sidepanel/SidePanelWebViewPool.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

extern FakeService* webTestService;

namespace {

using namespace std::chrono_literals;

const QString kAPI = QStringLiteral("https://api.velto.test");
const QString kReport = kAPI + "/r/live/s1";
const QString kPlatform = QStringLiteral("https://kzq.velto.test/home");
const QString kFirm = QStringLiteral("https://firm.velto.test/board");
const QString kOwnApp = QStringLiteral("https://docs.velto.test/app");
const QString kCloud = QStringLiteral("https://desk.cloud.velto.test/console");
const QString kOutside = QStringLiteral("https://other.velto.test/page");

PanelHosts h5Hosts() {
  PanelHosts hosts;
  hosts.reportHosts = {"kzq.velto.test", "firm.velto.test"};
  hosts.platformHomeHost = "kzq.velto.test";
  hosts.ownAppHosts = {"docs.velto.test"};
  hosts.cloudConsoleSuffixes = {".cloud.velto.test"};
  return hosts;
}

QByteArray page(const QByteArray& body = {}) {
  return "<!doctype html><html><head><meta charset=utf-8></head>"
         "<body style='background:#d02020;margin:0'>" +
         body + "</body></html>";
}

// What the page itself sees of the app: its handler names (or "none" without window.webkit),
// the panel marker and the client identity.
const char* kProbe =
    "JSON.stringify({webkit: window.webkit && window.webkit.messageHandlers ? "
    "Object.keys(window.webkit.messageHandlers).sort().join(',') : 'none', "
    "marker: typeof window.__veltoPanelHost, client: typeof window.__VELTO_CLIENT__, "
    "token: localStorage.getItem('token')})";

struct Opened {
  PanelOwner owner;
  QUrl url;
  QString opener;
};

class H5PanelWebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service = webTestService;
    ASSERT_NE(service, nullptr);
    service->on("GET", "/*", [](const RecordedRequest& request) {
      if (request.path == "/framed")
        return FakeReply::raw(
            200,
            page("<script>window.__frame='';window.addEventListener('message',function(e){"
                 "window.__frame=e.data;});</script>"
                 "<iframe src='https://other.velto.test/inner'></iframe>"),
            "text/html");
      if (request.path == "/inner")
        return FakeReply::raw(
            200,
            page("<script>var r=typeof window.webkit;try{parent.webkit.messageHandlers.veltoPanel"
                 ".postMessage({action:'close'});r+='+posted';}catch(e){r+='+blocked';}"
                 "parent.postMessage(r,'*');</script>"),
            "text/html");
      return FakeReply::raw(200, page("<p>page</p>"), "text/html");
    });
    QWebEngineProfile* profile = WebProfile::shared(temporaryHome() + QStringLiteral("/web"));
    env.profile = [profile] { return profile; };
    poolPtr = std::make_unique<SidePanelWebViewPool>(env);
    env.apiBase = [] { return kAPI; };
    env.hosts = h5Hosts();
    env.applyCommonHeaders = [](QNetworkRequest& request) {
      request.setRawHeader("Authorization", "Bearer device-token");
      request.setRawHeader("X-Device-Id", "device-1");
    };
    env.containerEnabled = [this] { return container; };
    FakeH5PanelNeighbours neighbours;
    neighbours.openWebTab = [this](const PanelOwner& owner, const QUrl& url,
                                   const QString& opener) {
      opened.append({owner, url, opener});
    };
    neighbours.bridgeReceive = [this](const ScriptMessage& message,
                                      const std::optional<PanelOwner>&, const QString& tabId,
                                      SidePanelKind) { bridged << tabId + ":" + message.name; };
    neighbours.identityScript = [](const QUrl&) -> std::optional<QString> {
      return QStringLiteral("window.__VELTO_CLIENT__={v:1};");
    };
    neighbours.closeReportTab = [this](const std::optional<PanelOwner>&) { closedReportTabs++; };
    FakeSidePanelChat chat;
    chat.currentSessionId = [this] { return session; };
    chat.sendToLocalAgent = [this](const QString& text) { sent << text; };
    chat.sendToServerAgent = [this](const QString& text) { sent << text; };
    env.chat = FakeSidePanelChat::make(std::move(chat));
    neighbours.clearPreviewPanel = [this] { previewCleared++; };
    neighbours.forgetPreviewPanel = [this](const QString& id) { forgotten << id; };
    neighbours.routeAppLink = [this](const QUrl& link) { routed << link; };
    neighbours.fetchMenuIfNeeded = [this] { menuFetches++; };
    FakeH5PanelNeighbours::bindTo(env, std::move(neighbours));
    FakeSidePanelPoolStore& hooks = FakeSidePanelPoolStore::bindTo(pool());
    hooks.syncWebViewRegistry = [this] { registrySyncs++; };
    hooks.shouldMountWebView = [this](const PanelOwner&, const QString& id) {
      return mountable.contains(id);
    };
  }
  void TearDown() override {
    poolPtr.reset();
    // The unloaded views go before the next test (and before the profile at exit).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  SidePanelWebViewPool& pool() { return *poolPtr; }

  static SidePanelTab tab(const QString& id, SidePanelKind kind, const QString& url,
                          bool isolated = false) {
    SidePanelTab made;
    made.id = id;
    made.kind = kind;
    made.url = url;
    made.isolated = isolated;
    return made;
  }
  bool settle(WebView& view) {
    return waitUntil([&] { return !view.page()->isLoading() && view.currentURL().isValid(); },
                     20s) &&
           waitUntil([&] { return eval(view, "document.readyState").toString() == "complete"; },
                     20s);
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
  QJsonObject probe(WebView& view) {
    return QJsonDocument::fromJson(eval(view, kProbe).toString().toUtf8()).object();
  }
  QByteArray lastHeader(const QString& path, const QByteArray& name) {
    QByteArray value = "<no request>";
    for (const RecordedRequest& request : service->requests())
      if (request.path == path) value = request.header(name);
    return value;
  }

  FakeService* service = nullptr;
  H5PanelEnvironment env;
  std::unique_ptr<SidePanelWebViewPool> poolPtr;
  PanelOwner owner = PanelOwner::session("s1");
  bool container = true;
  std::optional<QString> session = QStringLiteral("session-12345678");
  QList<Opened> opened;
  QStringList bridged, forgotten, sent;
  QList<QUrl> routed;
  int closedReportTabs = 0, previewCleared = 0, menuFetches = 0, registrySyncs = 0;
  QSet<QString> mountable;
};

TEST(H5PanelRules, HandlerNamesPerTier) {
  const struct {
    std::optional<PanelOriginTier> tier;
    QString url;
    QString names;
  } rows[] = {
      {std::nullopt, kReport, "veltoH5Close,veltoLive"},
      {std::nullopt, kAPI + ":8443/r/live/s1", "veltoH5Close"},
      {std::nullopt, kAPI + "/r/abcdefgh12", "veltoH5Close"},
      {std::nullopt, kOwnApp, "veltoH5Close"},
      {PanelOriginTier::ownReport, kReport, "veltoPanel,veltoH5Close,veltoLive"},
      {PanelOriginTier::ownApp, kOwnApp, "veltoPanel,veltoH5Close,veltoNative"},
      {PanelOriginTier::thirdParty, kOutside, ""},
      {PanelOriginTier::local, "file:///tmp/a.pdf", ""},
  };
  for (const auto& row : rows)
    EXPECT_EQ(H5PanelWebView::handlerNames(row.tier, QUrl(row.url), kAPI).join(','), row.names)
        << row.url.toStdString();
}

TEST(H5PanelRules, NavigationTablePerTier) {
  using D = H5NavigationDecision;
  const std::optional<SidePanelKind> web = SidePanelKind::web, cloud = SidePanelKind::cloudPC;
  const std::optional<PanelOriginTier> own = PanelOriginTier::ownApp,
                                       report = PanelOriginTier::ownReport,
                                       third = PanelOriginTier::thirdParty,
                                       local = PanelOriginTier::local, none;
  const QString view = kAPI + "/api/native/cloud_pc/v/" + QString(40, 'a');
  const struct {
    std::optional<SidePanelKind> kind;
    std::optional<PanelOriginTier> tier;
    std::optional<QString> url;
    bool main;
    D::Kind want;
    QString reason;
  } rows[] = {
      {web, own, kOwnApp + "/next", true, D::allow, {}},
      {web, own, kPlatform, true, D::allow, {}},  // the platform's pages are own_app too
      {web, own, kReport, true, D::openAsTab, {}},
      {web, own, kOutside, true, D::openAsTab, {}},
      {web, own, kOutside, false, D::allow, {}},
      {web, own, QString("about:blank"), true, D::refuse, "scheme=about"},
      {web, own, std::nullopt, true, D::refuse, "scheme=nil"},
      {web, report, kAPI + "/r/live/s2", true, D::allow, {}},
      {web, report, kOwnApp, true, D::openAsTab, {}},
      {web, third, kReport, true, D::allow, {}},
      {web, local, kOutside, true, D::allow, {}},
      {std::nullopt, none, kOutside, true, D::allow, {}},
      {cloud, third, view, true, D::allow, {}},
      {cloud, third, kCloud, true, D::allow, {}},
      {cloud, third, QString("http://desk.cloud.velto.test/x"), true, D::openAsTab, {}},
      {cloud, third, kOutside, true, D::openAsTab, {}},
      {cloud, third, kOutside, false, D::allow, {}},
      {cloud, third, QString("file:///etc/passwd"), true, D::refuse, "scheme=file"},
  };
  for (const auto& row : rows) {
    const std::optional<QUrl> url = row.url ? std::optional(QUrl(*row.url)) : std::nullopt;
    const D decision =
        H5PanelWebView::navigationDecision(row.kind, row.tier, url, row.main, kAPI, h5Hosts());
    EXPECT_EQ(decision.kind, row.want) << row.url.value_or("nil").toStdString();
    EXPECT_EQ(decision.reason, row.reason) << row.url.value_or("nil").toStdString();
  }
}

TEST_F(H5PanelWebTest, EachTierGetsItsHandlersScriptsAndCredentialsOnly) {
  const std::optional<QString> token = QStringLiteral("platform-T");
  const struct {
    SidePanelTab tab;
    QString path;
    QString handlers;
    QString marker;
    QString client;
    QString storedToken;
    QByteArray authorization;
  } rows[] = {
      {tab("r", SidePanelKind::report, kReport), "/r/live/s1", "veltoH5Close,veltoLive,veltoPanel",
       "object", "undefined", "", "Bearer device-token"},
      {tab("p", SidePanelKind::web, kPlatform), "/home", "veltoH5Close,veltoNative,veltoPanel",
       "object", "object", "platform-T", "Bearer platform-T"},
      {tab("a", SidePanelKind::web, kOwnApp), "/app", "veltoH5Close,veltoNative,veltoPanel",
       "object", "object", "", ""},
      {tab("o", SidePanelKind::web, kOutside), "/page", "none", "undefined", "undefined", "", ""},
      {tab("i", SidePanelKind::web, kFirm, true), "/board", "none", "undefined", "undefined", "",
       ""},
      {tab("c", SidePanelKind::cloudPC, kCloud), "/console", "none", "undefined", "undefined", "",
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tab.url.toStdString());
    WebView* view = pool().acquire(row.tab, owner, token);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(settle(*view));
    const QJsonObject seen = probe(*view);
    EXPECT_EQ(seen.value("webkit").toString(), row.handlers);
    EXPECT_EQ(seen.value("marker").toString(), row.marker);
    EXPECT_EQ(seen.value("client").toString(), row.client);
    EXPECT_EQ(seen.value("token").toString(), row.storedToken);
    EXPECT_EQ(lastHeader(row.path, "Authorization"), row.authorization);
    const bool isolated = row.handlers == "none";
    EXPECT_EQ(view->isIsolated(), isolated);
    EXPECT_EQ(view->page()->profile()->isOffTheRecord(), isolated);
    if (isolated) {
      EXPECT_TRUE(view->page()->scripts().toList().isEmpty());
    }
  }
  // Every isolated view has a profile of its own: nothing of another page's storage.
  WebView* outside = pool().webView("o");
  eval(*outside, "localStorage.setItem('mark','1');1");
  SidePanelTab second = tab("o2", SidePanelKind::web, kOutside);
  WebView* other = pool().acquire(second, owner, token);
  ASSERT_TRUE(settle(*other));
  EXPECT_NE(other->page()->profile(), outside->page()->profile());
  EXPECT_TRUE(eval(*other, "localStorage.getItem('mark')").isNull());
}

TEST_F(H5PanelWebTest, FramesGetNoHandlersAndCannotPostToTheTopPage) {
  WebView* view = pool().acquire(tab("a", SidePanelKind::web, "https://docs.velto.test/framed"),
                                 owner, std::nullopt);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(settle(*view));
  ASSERT_TRUE(waitUntil([&] { return !eval(*view, "window.__frame").toString().isEmpty(); }, 10s));
  EXPECT_EQ(eval(*view, "window.__frame").toString(), "undefined+blocked");
  // The top page's own post arrives, judged from its own address.
  eval(*view, "window.webkit.messageHandlers.veltoPanel.postMessage({action:'close'});1");
  ASSERT_TRUE(waitUntil([&] { return !bridged.isEmpty(); }, 10s));
  EXPECT_EQ(bridged, QStringList{"a:veltoPanel"});
}

TEST_F(H5PanelWebTest, OwnTabsNeverCrossTiersInPlace) {
  WebView* view = pool().acquire(tab("a", SidePanelKind::web, kOwnApp), owner, std::nullopt);
  ASSERT_TRUE(settle(*view));
  LogCapture log(QStringLiteral("SidePanel"));
  for (const QString& away : {kReport, kOutside}) {
    eval(*view, QStringLiteral("location.href=%1;1").arg(PageInjection::jsonLiteral(away)));
  }
  ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }, 10s));
  EXPECT_EQ(opened[0].url, QUrl(kReport));
  EXPECT_EQ(opened[1].url, QUrl(kOutside));
  EXPECT_EQ(opened[1].opener, "a");
  EXPECT_EQ(opened[1].owner, owner);
  EXPECT_EQ(view->currentURL(), QUrl(kOwnApp));
  // A page of its own tier loads in place.
  eval(*view, "location.href='https://docs.velto.test/next';1");
  ASSERT_TRUE(waitUntil([&] { return view->currentURL().path() == "/next"; }, 10s));
  EXPECT_EQ(opened.size(), 2);
  // A window the page opens is judged as a main-frame navigation too.
  eval(*view, QStringLiteral("window.open(%1);1").arg(PageInjection::jsonLiteral(kOutside)));
  ASSERT_TRUE(waitUntil([&] { return opened.size() == 3; }, 10s));
}

TEST_F(H5PanelWebTest, PreviewLiveMessagesCountOnlyOnTheAPIServersLiveReport) {
  H5PreviewPanelView panel(kReport, "报告", std::nullopt, env, ThemeManager::shared());
  panel.resize(480, 360);
  panel.show();
  WebView* view = panel.webView();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(settle(*view));
  EXPECT_EQ(probe(*view).value("webkit").toString(), "veltoH5Close,veltoLive");
  EXPECT_EQ(lastHeader("/r/live/s1", "Authorization"), "Bearer device-token");

  LogCapture log(QStringLiteral("H5Live"));
  eval(*view,
       "window.webkit.messageHandlers.veltoLive.postMessage({action:'publish',reportIds:['r1',"
       "'r2']});window.webkit.messageHandlers.veltoLive.postMessage({action:'publish',"
       "reportIds:[]});window.webkit.messageHandlers.veltoLive.postMessage({action:'handoff',"
       "reportIds:['r1']});1");
  ASSERT_TRUE(waitUntil([&] { return !sent.isEmpty() && !routed.isEmpty(); }, 10s));
  EXPECT_EQ(sent, QStringList{"把报告 r1,r2 做成分享页"});
  EXPECT_EQ(routed.value(0).scheme(), "velto");
  EXPECT_EQ(routed.value(0).host(), "handoff");
  EXPECT_TRUE(log.messages().contains("⚠️ 拒绝 veltoLive 消息：载荷不合法 body " +
                                      LoggedText::typed(R"({"action":"publish","reportIds":[]})")));

  // The same path on another port is not the API server's page: no handler, and a message
  // handed in anyway is refused.
  H5PreviewPanelView other(kAPI + ":8443/r/live/s1", "报告", std::nullopt, env,
                           ThemeManager::shared());
  other.show();
  ASSERT_TRUE(settle(*other.webView()));
  EXPECT_EQ(probe(*other.webView()).value("webkit").toString(), "veltoH5Close");
  H5PanelCoordinator coordinator(env, other.controller(), std::nullopt);
  ScriptMessage forged;
  forged.name = "veltoLive";
  forged.body = QJsonObject{{"action", "publish"}, {"reportIds", QJsonArray{"r9"}}};
  forged.webView = other.webView();
  coordinator.handleLiveMessage(forged);
  EXPECT_TRUE(log.messages().contains(
      "⚠️ 拒绝 veltoLive 消息：不是主框架实时报告页 url=/r/live/s1"));
  forged.webView = view;
  forged.isMainFrame = false;
  coordinator.handleLiveMessage(forged);
  QCoreApplication::processEvents();
  EXPECT_EQ(sent.size(), 1);

  // The page's own close: the panel and its cache entry go while the side panel is off.
  container = false;
  eval(*view, "window.webkit.messageHandlers.veltoH5Close.postMessage(null);1");
  ASSERT_TRUE(waitUntil([&] { return previewCleared == 1; }, 10s));
  EXPECT_EQ(forgotten, QStringList{"session-12345678"});
  container = true;
  eval(*view, "window.webkit.messageHandlers.veltoH5Close.postMessage(null);1");
  ASSERT_TRUE(waitUntil([&] { return closedReportTabs == 1; }, 10s));
  EXPECT_EQ(previewCleared, 1);
}

TEST_F(H5PanelWebTest, PreviewToolbarFollowsThePageAndHomeSendsNoToken) {
  H5PreviewPanelView panel(kPlatform, "业务平台", QStringLiteral("platform-T"), env,
                           ThemeManager::shared());
  panel.resize(480, 360);
  panel.show();
  WebView* view = panel.webView();
  ASSERT_TRUE(settle(*view));
  EXPECT_EQ(lastHeader("/home", "Authorization"), "Bearer platform-T");
  EXPECT_FALSE(panel.backButton()->isEnabled());
  eval(*view, "location.href='https://kzq.velto.test/second';1");
  ASSERT_TRUE(waitUntil([&] { return panel.backButton()->isEnabled(); }, 10s));
  const qsizetype before = service->requests().size();
  panel.homeButton()->click();
  ASSERT_TRUE(waitUntil([&] { return view->currentURL() == QUrl(kPlatform); }, 10s));
  ASSERT_GT(service->requests().size(), before);
  EXPECT_EQ(lastHeader("/home", "Authorization"), "");
  EXPECT_EQ(menuFetches, 0);

  // Without a token a platform page asks the menu for one; an own page never does.
  H5PreviewPanelView bare(kPlatform, "业务平台", std::nullopt, env, ThemeManager::shared());
  bare.show();
  EXPECT_EQ(menuFetches, 1);
  H5PreviewPanelView own(kOwnApp, "文档", std::nullopt, env, ThemeManager::shared());
  own.show();
  EXPECT_EQ(menuFetches, 1);

  container = false;
  panel.closeButton()->click();
  EXPECT_EQ(previewCleared, 1);
  container = true;
  panel.closeButton()->click();
  EXPECT_EQ(previewCleared, 1);
  EXPECT_EQ(closedReportTabs, 1);
}

TEST_F(H5PanelWebTest, PreviewPanelAndInvalidAddressInLightAndDark) {
  service->on("GET", "/r/live/styled",
              FakeReply::raw(200,
                             "<!doctype html><html><head><meta charset=utf-8></head><body "
                             "style='font:15px sans-serif;margin:24px'><h2>本周经营看板</h2>"
                             "<p>实时报告会在这里展开。</p></body></html>",
                             "text/html"));
  H5PreviewPanelView panel(kAPI + "/r/live/styled", "经营看板", std::nullopt, env,
                           ThemeManager::shared());
  panel.resize(420, 320);
  panel.show();
  ASSERT_TRUE(settle(*panel.webView()));
  H5PreviewPanelView invalid("not a url", "坏地址", std::nullopt, env, ThemeManager::shared());
  invalid.resize(420, 320);
  invalid.show();
  EXPECT_EQ(invalid.webView(), nullptr);
  const QList<QLabel*> labels = invalid.findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](QLabel* label) { return label->text() == "无效的页面地址"; }));
  const QString folder = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  ThemeManager& theme = ThemeManager::shared();
  for (const auto& [mode, name] :
       {std::pair{ThemeMode::light, "light"}, std::pair{ThemeMode::dark, "dark"}}) {
    theme.setThemeMode(mode);
    QCoreApplication::processEvents();
    // The grab needs the page drawn in its new theme, which the engine does on its own time.
    waitUntil([] { return false; }, 500ms);
    panel.grab().save(folder + "/h5-preview-panel-" + name + ".png");
    invalid.grab().save(folder + "/h5-preview-invalid-address-" + name + ".png");
  }
}

// Five web tabs as the store keeps them: the active one and the two most recently activated.
TEST_F(H5PanelWebTest, PoolKeepsThreeViewsAndSwitchesWithoutReload) {
  QList<SidePanelTab> tabs;
  QList<PooledWebViewHost*> hosts;
  QWidget window;
  window.resize(500, 400);
  window.show();
  for (int i = 1; i <= 5; ++i)
    tabs << tab("t" + QString::number(i), SidePanelKind::web,
                "https://docs.velto.test/tab" + QString::number(i));
  mountable = {"t5", "t4", "t3"};
  for (const SidePanelTab& t : tabs) {
    auto* host = new PooledWebViewHost(pool(), t, owner, std::nullopt, std::nullopt, &window);
    host->resize(500, 400);
    host->show();
    hosts << host;
  }
  QSet<QString> all;
  for (const SidePanelTab& t : tabs) all << t.id;
  pool().sync(mountable, all);
  EXPECT_EQ(pool().tabSlots().size(), 3u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(hosts[i]->mountedView() != nullptr, i >= 2) << i;
  WebView* four = pool().webView("t4");
  WebView* five = pool().webView("t5");
  ASSERT_TRUE(settle(*four) && settle(*five));
  eval(*four, "window.__kept=4;1");
  // Only the kept tabs' own loads count: the third view may still be loading beside them.
  const auto keptLoads = [this] {
    qsizetype count = 0;
    for (const RecordedRequest& request : service->requests())
      count += request.path == QStringLiteral("/tab4") || request.path == QStringLiteral("/tab5");
    return count;
  };
  const qsizetype requests = keptLoads();
  // Switching between kept tabs mounts their views again without a reload.
  for (int round = 0; round < 3; ++round) {
    hosts[3]->update(tabs[3], owner, std::nullopt, std::nullopt);
    hosts[4]->update(tabs[4], owner, std::nullopt, std::nullopt);
  }
  EXPECT_EQ(pool().webView("t4"), four);
  EXPECT_EQ(eval(*four, "window.__kept").toInt(), 4);
  EXPECT_EQ(keptLoads(), requests);
  // A host that goes leaves the view in the pool with its page.
  delete hosts.takeAt(3);
  EXPECT_EQ(four->parentWidget(), nullptr);
  EXPECT_EQ(eval(*four, "window.__kept").toInt(), 4);
  // A new host of the tab takes the same view, page and all.
  PooledWebViewHost again(pool(), tabs[3], owner, std::nullopt, 1.5, &window);
  EXPECT_EQ(again.mountedView(), four);
  EXPECT_NEAR(four->zoomFactor(), 1.5, 1e-6);
  again.update(tabs[3], owner, std::nullopt, 1.5004);
  EXPECT_NEAR(four->zoomFactor(), 1.5, 1e-6);
  again.update(tabs[3], owner, std::nullopt, 1.5006);
  EXPECT_NEAR(four->zoomFactor(), 1.5006, 1e-6);
  EXPECT_EQ(eval(*four, "window.__kept").toInt(), 4);
  EXPECT_EQ(keptLoads(), requests);

  // A pinned tab outside the keep set survives; after its last unpin the next sync unloads it.
  pool().pin("t4");
  pool().pin("t4");
  mountable = {"t1", "t2", "t5"};
  pool().sync(mountable, all);
  EXPECT_EQ(pool().webView("t4"), four);
  EXPECT_EQ(pool().webView("t3"), nullptr);
  pool().unpin("t4");
  pool().sync(mountable, all);
  EXPECT_NE(pool().webView("t4"), nullptr);
  pool().unpin("t4");
  pool().sync(mountable, all);
  EXPECT_EQ(pool().webView("t4"), nullptr);
  EXPECT_TRUE(pool().hasController("t4"));
  // A pinned tab that was closed goes, controller included.
  pool().pin("t5");
  all.remove("t5");
  pool().sync(mountable - QSet<QString>{"t5"}, all);
  EXPECT_EQ(pool().webView("t5"), nullptr);
  EXPECT_FALSE(pool().hasController("t5"));
}

TEST_F(H5PanelWebTest, ProfileChangeRebuildsAndKeepsTheController) {
  LogCapture log(QStringLiteral("SidePanel"));
  SidePanelTab t = tab("w", SidePanelKind::web, kOwnApp);
  WebView* first = pool().acquire(t, owner, std::nullopt);
  EXPECT_EQ(pool().acquire(t, owner, std::nullopt), first);
  H5PanelController* controller = &pool().controller("w");
  ASSERT_TRUE(settle(*first));
  bool waitedA = false, waitedB = false;
  pool().addFinishWaiter("w", [&] { waitedA = true; });
  pool().addFinishWaiter("w", [&] { waitedB = true; });
  // An own-application page never takes the platform token: no rebuild for it.
  EXPECT_EQ(pool().acquire(t, owner, QStringLiteral("T")), first);
  t.url = kOutside;
  const QPointer<WebView> old(first);
  WebView* second = pool().acquire(t, owner, std::nullopt);
  EXPECT_NE(second, first);
  EXPECT_TRUE(waitedA && waitedB);
  EXPECT_EQ(&pool().controller("w"), controller);
  EXPECT_EQ(controller->webView(), second);
  EXPECT_EQ(pool().buildCount("w"), 2);
  EXPECT_TRUE(second->isIsolated());
  waitUntil([&] { return old.isNull(); }, 5s);
  EXPECT_TRUE(old.isNull());
  const QStringList lines = log.messages();
  EXPECT_TRUE(lines.filter("换了档").size() == 1);
  EXPECT_TRUE(lines.filter("第2次").size() == 1);
  // A platform page gets a new view once its token arrives.
  SidePanelTab p = tab("p", SidePanelKind::web, kPlatform);
  WebView* bare = pool().acquire(p, owner, std::nullopt);
  EXPECT_NE(pool().acquire(p, owner, QStringLiteral("T")), bare);
  // Files and spreadsheets, and addresses that do not parse, get none.
  EXPECT_EQ(pool().acquire(tab("f", SidePanelKind::file, "/tmp/a.pdf"), owner, std::nullopt),
            nullptr);
  EXPECT_EQ(pool().acquire(tab("x", SidePanelKind::web, "::nope"), owner, std::nullopt), nullptr);
  // Own web tabs carry the page script in every frame.
  WebView* own = pool().acquire(tab("d", SidePanelKind::web, kOwnApp), owner, std::nullopt);
  ASSERT_TRUE(PageInjection::domScript().has_value());
  bool allFrames = false;
  for (const QWebEngineScript& script : own->page()->scripts().toList())
    if (script.sourceCode().contains(*PageInjection::domScript()))
      allFrames = script.runsOnSubFrames();
  EXPECT_TRUE(allFrames);
}

TEST_F(H5PanelWebTest, ParkedPageKeepsRendering) {
  WebView* view = pool().acquire(tab("k", SidePanelKind::web, kOwnApp), owner, std::nullopt);
  ASSERT_TRUE(settle(*view));
  EXPECT_TRUE(pool().park("k"));
  EXPECT_EQ(pool().parkingWindow(), pool().parkingWindow());
  EXPECT_TRUE(pool().parkingWindow()->testAttribute(Qt::WA_DontShowOnScreen));
  EXPECT_TRUE(pool().parkingWindow()->isVisible());
  EXPECT_EQ(view->size(), QSize(1024, 768));
  // The page's red background reaches the picture: the parked view still paints.
  ASSERT_TRUE(waitUntil(
      [&] {
        const QImage image = view->grab().toImage();
        return !image.isNull() && image.pixelColor(512, 384).red() > 180 &&
               image.pixelColor(512, 384).green() < 80;
      },
      15s));
}

// The agent's leases on a real store and pool: taken on a worker while the main loop turns.
class SidePanelLeaseWebTest : public H5PanelWebTest {
 protected:
  void SetUp() override {
    H5PanelWebTest::SetUp();
    rig = std::make_unique<SidePanelLeaseRig>(pool(), kAPI, h5Hosts());
    store = rig->store.get();
  }
  void TearDown() override {
    rig.reset();
    H5PanelWebTest::TearDown();
  }
  std::shared_ptr<SidePanelProtocol::Lease> fromWorker(const QJsonObject& payload) {
    std::shared_ptr<SidePanelProtocol::Lease> lease;
    EXPECT_TRUE(SidePanelLeaseRig::onWorker(
        [&] { lease = rig->leases->acquireLease(payload, "webview_eval"); }, 30s));
    return lease;
  }
  const SidePanelTab* tabOf(const QString& id) { return rig->tab(owner, id); }

  std::unique_ptr<SidePanelLeaseRig> rig;
  SidePanelStore* store = nullptr;
};

TEST_F(SidePanelLeaseWebTest, AnUnloadedTabIsReloadedLitAndPutOutAfterTheLastOperation) {
  LogCapture logs;
  const QString id = *store->openWebTab(owner, QUrl(kOwnApp));
  ASSERT_EQ(pool().webView(id), nullptr);

  const auto lease = fromWorker({{"session_id", "s1"}});
  ASSERT_TRUE(lease->webView);
  EXPECT_EQ(lease->tabId, id);
  EXPECT_TRUE(lease->reloaded);
  EXPECT_EQ(lease->tier, PanelOriginTier::thirdParty);  // an isolated tab of its own
  // The worker went on only once the page had loaded, in the parking window.
  EXPECT_FALSE(lease->webView->page()->isLoading());
  EXPECT_EQ(lease->webView->window(), pool().parkingWindow());
  EXPECT_TRUE(tabOf(id)->aiOperating);
  EXPECT_EQ(pool().pinCount(id), 1);
  EXPECT_EQ(SidePanelProtocol::annotateReply({{"ok", true}}, *lease),
            (QJsonObject{{"ok", true}, {"tab_id", id}, {"reloaded", true}}));

  // A second lease on the loaded tab overlaps the first: one start, one end.
  const auto second = fromWorker({{"session_id", "s1"}, {"tab_id", id}});
  EXPECT_FALSE(second->reloaded);
  EXPECT_EQ(second->webView, lease->webView);
  EXPECT_EQ(SidePanelProtocol::annotateReply({}, *second), (QJsonObject{{"tab_id", id}}));
  rig->leases->releaseLease(*lease);
  rig->leases->releaseLease(*lease);  // given back once only
  QCoreApplication::processEvents();
  EXPECT_EQ(rig->leases->operationCount(id), 1);
  EXPECT_TRUE(tabOf(id)->aiOperating);
  rig->leases->releaseLease(*second);
  EXPECT_TRUE(waitUntil([&] { return !tabOf(id)->aiOperating; }, 5s));
  EXPECT_EQ(pool().pinCount(id), 0);
  EXPECT_EQ(logs.messages().filter("圆点亮").size(), 1);
  EXPECT_EQ(logs.messages().filter("圆点灭").size(), 1);
  EXPECT_EQ(logs.messages().filter("已卸载，先按 url 重载再执行").size(), 1);
}

TEST_F(SidePanelLeaseWebTest, TargetsAndRefusals) {
  const QString older = *store->openWebTab(owner, QUrl(kOwnApp));
  const QString newer = *store->openWebTab(owner, QUrl(kOutside));
  store->activate(owner, older);
  const QString other = *store->openWebTab(PanelOwner::session("s2"), QUrl(kOwnApp));
  store->mutate(owner, [](SidePanelState& state, SidePanelClock& clock) {
    state.insert({"file:/tmp/a.pdf", SidePanelKind::file, "/tmp/a.pdf", "a.pdf",
                  SidePanelOpener::user, std::nullopt, false, false},
                 clock, nullptr);
  });
  const QString file = store->states().value(owner).tabWithKey("file:/tmp/a.pdf")->id;
  using Kind = SidePanelProtocol::WebTarget::Kind;
  const struct {
    const char* name;
    QJsonObject payload;
    Kind kind;
    QString tabId;
    SidePanelProtocol::Reason reason;
  } rows[] = {
      {"latest activated web tab, not the last in the list", {}, Kind::tab, older, {}},
      {"null tab id counts as absent", {{"tab_id", QJsonValue::Null}}, Kind::tab, older, {}},
      {"named tab", {{"tab_id", newer}}, Kind::tab, newer, {}},
      {"another session's tab",
       {{"tab_id", other}},
       Kind::refuse,
       {},
       SidePanelProtocol::Reason::tabNotFound},
      {"a number", {{"tab_id", 3}}, Kind::refuse, {}, SidePanelProtocol::Reason::tabNotFound},
      {"a file tab", {{"tab_id", file}}, Kind::refuse, {}, SidePanelProtocol::Reason::tabNotWeb},
      {"a session without tabs", {{"session_id", "s3"}}, Kind::none, {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const SidePanelProtocol::WebTarget target = rig->leases->resolveWebTarget(row.payload);
    EXPECT_EQ(target.kind, row.kind);
    if (row.kind == Kind::tab) EXPECT_EQ(target.tabId, row.tabId);
    if (row.kind == Kind::refuse) EXPECT_EQ(target.reason, row.reason);
  }
  const auto refused = fromWorker({{"tab_id", file}});
  ASSERT_TRUE(refused->refusal);
  EXPECT_EQ(SidePanelProtocol::webRefusal(*refused->refusal, "webview_eval"),
            (QJsonObject{{"ok", false},
                         {"reason", "tab_not_web"},
                         {"error",
                          "webview_eval：tab_id 指向的不是网页 tab（只有 kind=web 能被 "
                          "webview_* 操作）"}}));
  EXPECT_EQ(rig->leases->operationCount(file), 0);
  // The main thread never waits for itself.
  EXPECT_EQ(rig->leases->acquireLease({}, "webview_eval")->refusal,
            SidePanelProtocol::Reason::mainThreadBusy);
}

TEST_F(SidePanelLeaseWebTest, ABusyMainThreadRefusesAfterTheDeadline) {
  const QString id = *store->openWebTab(owner, QUrl(kOwnApp));
  rig->leases = std::make_unique<SidePanelWebLeases>(SidePanelWebLeases::Environment{
      .store = [this] { return store; },
      .pool = [this] { return poolPtr.get(); },
      .apiBase = [] { return kAPI; },
      .hosts = [this]() -> const PanelHosts& { return rig->hosts; },
      .mainThreadDeadline = 50ms,
  });
  // This thread does not turn its loop while the worker waits.
  std::shared_ptr<SidePanelProtocol::Lease> lease;
  std::optional<QJsonObject> moved;
  std::thread worker([&] {
    lease = rig->leases->acquireLease({}, "webview_eval");
    moved = rig->leases->isolateNavigation({{"tab_id", id}}, QUrl(kOutside));
  });
  worker.join();
  EXPECT_EQ(lease->refusal, SidePanelProtocol::Reason::mainThreadBusy);
  // Not knowing the tab's tier, the navigation is refused rather than done in place.
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->value("ok"), false);
  EXPECT_EQ(moved->value("reason"), "main_thread_busy");
  const qsizetype tabs = store->states().value(owner).tabs.size();
  QCoreApplication::processEvents();
  EXPECT_EQ(rig->leases->operationCount(id), 0);
  EXPECT_FALSE(tabOf(id)->aiOperating);
  EXPECT_EQ(store->states().value(owner).tabs.size(), tabs) << "the late hop opens nothing";
}

}  // namespace
