// Real web views: each site shows its test page from the fake service over TLS.
#include "state/BubbleColor.h"
#include "support/FakeService.h"
#include "support/TestEnvironment.h"
#include "web/EmbeddedWebHost.h"
#include "web/WebDialogs.h"
#include "web/WebProfile.h"
#include "web/WebView.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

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
         "</script>" + extra + "</head><body><p>test page</p></body></html>";
}

class WebEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service = webTestService;
    ASSERT_NE(service, nullptr);
    service->on("GET", "/", FakeReply::raw(200, page(), "text/html"));
    env.deviceToken = [this] { return token; };
    env.tenantCode = [this] { return tenant; };
    env.isAuthenticated = [this] { return token.has_value(); };
    env.apiBaseURL = [] { return webTestService->baseURL(); };
    env.showBubble = [this](const QString& text, BubbleColor, double) { bubbles << text; };
    env.profile = WebProfile::shared(temporaryHome() + QStringLiteral("/web"));
    env.network = &network;
    env.dialogs = &dialogs;
    env.appVersion = QStringLiteral("1.2.3");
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
    view->evaluate(script, [&](const QVariant& v) { out = v; done = true; });
    waitUntil([&] { return done; }, 10s);
    return out;
  }
  bool loaded(EmbeddedWebHost& host) {
    return waitUntil([&] { return host.webView() && lines.filter(QStringLiteral("首屏计时")).size() > 0; }, 20s);
  }
  QStringList received(WebView* view) {
    return eval(view, QStringLiteral("JSON.stringify(window.__got)")).toString().isEmpty()
               ? QStringList{}
               : [&] {
                   QStringList out;
                   const auto array = QJsonDocument::fromJson(
                       eval(view, QStringLiteral("JSON.stringify(window.__got)")).toString().toUtf8()).array();
                   for (const auto& v : array) out << v.toString();
                   return out;
                 }();
  }

  FakeService* service = nullptr;
  QNetworkAccessManager network;
  ScriptedDialogs dialogs;
  EmbeddedWebEnvironment env;
  std::optional<QString> token = QStringLiteral("tok-123");
  std::optional<QString> tenant = QStringLiteral("acme");
  QStringList lines;
  QStringList bubbles;
};

TEST_F(WebEngineTest, SiteShowsPageWithIdentityAndAnswersAuthRequest) {
  auto host = makeHost(EmbeddedWebSite::design(base("https://design.velto.test"), [] { return false; }));
  host->ensureWebView();
  ASSERT_TRUE(loaded(*host)) << lines.join('\n').toStdString();
  WebView* view = host->webView();
  const QString client = eval(view, QStringLiteral("JSON.stringify(window.__VELTO_CLIENT__)")).toString();
  const QJsonObject object = QJsonDocument::fromJson(client.toUtf8()).object();
  EXPECT_EQ(object.value("deviceToken").toString(), "tok-123");
  EXPECT_EQ(object.value("tenantCode").toString(), "acme");
  EXPECT_EQ(object.value("tenantId").toString(), "");
  EXPECT_EQ(object.value("appVersion").toString(), "1.2.3");
  EXPECT_EQ(object.value("landing").toObject().value("page").toString(), "home");
  EXPECT_EQ(object.value("capabilities").toArray().size(), 6);

  eval(view, QStringLiteral("post(JSON.stringify({v: 1, type: 'auth.request', payload: {reason: 'boot'}}))"));
  ASSERT_TRUE(logged(QStringLiteral("桥推 auth.grant 已送达")));
  const QStringList got = received(view);
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got[0],
            "{\"id\":\"c-1\",\"payload\":{\"deviceToken\":\"tok-123\",\"tenantCode\":\"acme\","
            "\"tenantId\":\"\"},\"type\":\"auth.grant\",\"v\":1}");
}

}  // namespace
