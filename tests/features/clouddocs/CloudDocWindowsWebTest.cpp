// Document windows on real pages of the fake service's TLS site, under Xvfb: one window per
// document that comes forward and takes an anchor, the page bridge's auth codes and refusals
// with their exact payloads, nothing for another origin or a sub-frame, link clicks, and no
// auth code in the log.
#include "SignedInRig.h"
#include "features/clouddocs/CloudDocAuthCodes.h"
#include "features/clouddocs/CloudDocWindow.h"
#include "features/clouddocs/CloudDocWindowRegistry.h"
#include "support/ClientRig.h"
#include "support/FakeService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "web/WebProfile.h"
#include "web/host/WebView.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

extern FakeService* webTestService;

namespace {

using namespace std::chrono_literals;

const QString kSite = QStringLiteral("https://docs.velto.test");
const QString kCode = QStringLiteral("PageCode_0123456789abcdef");

const QByteArray kDocPage =
    R"(<!doctype html><html><head><meta charset="utf-8"><title>季度复盘</title></head>
<body><h1>季度复盘</h1>
<a id="inside" href="https://docs.velto.test/d/DocB">另一篇</a>
<a id="feishu" href="https://app.feishu.cn/docx/x">飞书</a>
<a id="outside" href="https://example.com/">外站</a>
<iframe src="https://other.velto.test/frame"></iframe>
<script>
window.__frame = "none";
window.addEventListener("message", function (e) { window.__frame = String(e.data); });
</script></body></html>)";

const QByteArray kFramePage = R"(<!doctype html><html><body><script>
parent.postMessage((typeof window.__velto_doc_bridge) + "/" + (typeof window.webkit), "*");
</script></body></html>)";

const QByteArray kOtherPage = R"(<!doctype html><html><head><title>他站</title></head><body>
<script>window.__hasBridge = typeof window.__velto_doc_bridge;</script></body></html>)";

class CloudDocWindowsWebTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    signInRig(*this, QStringLiteral("tok-web"));
    fake.on("POST", "/api/docs/auth/code",
            FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonObject{{"code", kCode}}}}));
    webTestService->on("GET", "/d/*", FakeReply::raw(200, kDocPage, "text/html; charset=utf-8"));
    webTestService->on("GET", "/frame", FakeReply::raw(200, kFramePage, "text/html"));
    webTestService->on("GET", "/page", FakeReply::raw(200, kOtherPage, "text/html; charset=utf-8"));
    codes = std::make_unique<CloudDocAuthCodes>(*client, *config, network);
    CloudDocWindowEnvironment env;
    env.profile = [] { return WebProfile::shared(); };
    env.baseURL = [] { return kSite; };
    env.config = config.get();
    env.inWindowHostSuffixes = {QStringLiteral("feishu.cn")};
    env.openInBrowser = [this](const QUrl& url) {
      browser << url;
      return true;
    };
    env.fetchAuthCode = [this](CloudDocAuthCodes::Completion done) { codes->fetch(done); };
    registry = std::make_unique<CloudDocWindowRegistry>(env);
  }
  void TearDown() override {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName().startsWith("clouddoc-")) delete top;
  }
  CloudDocWindow* window(const QString& key) const {
    return qobject_cast<CloudDocWindow*>(CloudDocWindowRegistry::findWindow(key));
  }
  int windowCount() const {
    int count = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
      count += top->objectName().startsWith("clouddoc-") && top->isVisible();
    return count;
  }
  // Runs `script` in the page until it gives a text.
  QString evaluated(WebView* view, const QString& script) {
    auto result = std::make_shared<QString>();
    EXPECT_TRUE(waitUntil(
        [&] {
          // Each round waits for its answer; one left behind by a page that went away ends
          // with the round.
          auto answered = std::make_shared<bool>(false);
          view->evaluate(script, [result, answered](const QVariant& value) {
            if (value.typeId() == QMetaType::QString) *result = value.toString();
            *answered = true;
          });
          waitUntil([&] { return *answered; }, 1s);
          return !result->isEmpty();
        },
        15s))
        << script.toStdString();
    return *result;
  }
  // Starts a bridge call in the page and waits for its answer as JSON.
  QJsonObject bridgeAnswer(WebView* view, const QString& call) {
    view->evaluate(
        QStringLiteral("window.__answer = ''; window.__velto_doc_bridge.") + call +
            QStringLiteral(".then(function (a) { window.__answer = JSON.stringify(a); });"),
        {});
    return QJsonDocument::fromJson(evaluated(view, QStringLiteral("window.__answer")).toUtf8())
        .object();
  }
  void waitForPage(CloudDocWindow* w, const QString& title) {
    ASSERT_TRUE(waitUntil([&] { return w->windowTitle() == title; }, 15s))
        << w->windowTitle().toStdString();
  }

  QNetworkAccessManager network;
  std::unique_ptr<CloudDocAuthCodes> codes;
  std::unique_ptr<CloudDocWindowRegistry> registry;
  QList<QUrl> browser;
};

TEST_F(CloudDocWindowsWebTest, OneWindowPerDocumentComesForwardAndTakesAnAnchor) {
  registry->open(QStringLiteral("  DocA\n"), std::nullopt);
  CloudDocWindow* doc = window("DocA");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->windowTitle(), "Tessmar云文档");
  waitForPage(doc, "季度复盘");

  registry->open(QStringLiteral("DocA"), CloudDocAnchor{CloudDocAnchor::Kind::thread, "th-1"});
  EXPECT_EQ(windowCount(), 1);
  ASSERT_TRUE(
      waitUntil([&] { return doc->webView()->currentURL().query() == "thread=th-1"; }, 15s));
  registry->open(QStringLiteral("DocA"), CloudDocAnchor{CloudDocAnchor::Kind::block, "b/1"});
  // A round trip through the page comes after any navigation the opening started was decided.
  evaluated(doc->webView(), QStringLiteral("'x'"));
  EXPECT_FALSE(doc->webView()->navigationPending());
  EXPECT_EQ(doc->webView()->currentURL().query(), "thread=th-1") << "a foreign anchor only fronts";

  for (const QString& bad : {QString(65, u'a'), QStringLiteral("a/b"), QStringLiteral("a.b")})
    registry->open(bad, std::nullopt);
  EXPECT_EQ(windowCount(), 1);
  registry->open(QStringLiteral("  "), std::nullopt);
  ASSERT_TRUE(window("__list__"));
  WebView* list = window("__list__")->webView();
  ASSERT_TRUE(waitUntil([&] { return list->currentURL().host() == "docs.velto.test"; }, 15s));
  EXPECT_EQ(list->currentURL().path(QUrl::FullyDecoded).remove('/'), "") << "the site itself";
  EXPECT_EQ(windowCount(), 2);
}

TEST_F(CloudDocWindowsWebTest, TheBridgeAnswersTheSitesTopDocumentOnly) {
  LogCapture log(QStringLiteral("CloudDoc"));
  registry->open(QStringLiteral("DocA"), std::nullopt);
  CloudDocWindow* doc = window("DocA");
  ASSERT_TRUE(doc);
  waitForPage(doc, "季度复盘");
  WebView* view = doc->webView();
  EXPECT_EQ(
      evaluated(view,
                "window.__velto_doc_bridge.platform + '/' + window.__velto_doc_bridge.version"),
      "mac/2");

  EXPECT_EQ(bridgeAnswer(view, "requestCode()"), (QJsonObject{{"code", kCode}}));
  EXPECT_EQ(bridgeAnswer(view, "openExternal('https://docs.velto.test/d/DocA')"), QJsonObject());
  EXPECT_EQ(browser, QList<QUrl>{QUrl("https://docs.velto.test/d/DocA")});
  EXPECT_EQ(
      bridgeAnswer(view, "openExternal('https://example.com/')"),
      (QJsonObject{{"error", "not_allowed"}, {"message", "只支持在浏览器打开云文档自己的页面"}}));
  // A call this client does not know gets an answer that says so, under its own request.
  view->evaluate(
      "window.__answer = ''; var b = window.__velto_doc_bridge, d = b._deliver;"
      "b._deliver = function (id, a) { if (id === 'u1') window.__answer = JSON.stringify(a);"
      "  else d(id, a); };"
      "window.webkit.messageHandlers.veltoDocAuth.postMessage({type: 'shareDoc', requestId: "
      "'u1'});",
      {});
  EXPECT_EQ(QJsonDocument::fromJson(evaluated(view, "window.__answer").toUtf8()).object(),
            (QJsonObject{{"error", "unsupported"}, {"message", "当前客户端版本不支持该操作"}}));
  view->evaluate("window.__velto_doc_bridge._deliver = d;", {});
  config->setTenantCode(std::nullopt);
  EXPECT_EQ(bridgeAnswer(view, "requestCode()"),
            (QJsonObject{{"error", "no_tenant"},
                         {"message", "缺少租户上下文，请重新登录或切换一次租户"}}));
  view->evaluate("window.__velto_doc_bridge._deliver('r99', {code: 'x'});", {});

  // The cross-origin frame has neither the bridge nor the channel.
  EXPECT_EQ(evaluated(view, "window.__frame === 'none' ? '' : window.__frame"),
            "undefined/undefined");
  EXPECT_FALSE(LogCapture::rawText().contains(kCode.toUtf8()));

  // A page of another host gets no bridge, and a message it posts itself gets no answer.
  view->loadURL(QUrl("https://other.velto.test/page"));
  ASSERT_TRUE(waitUntil([&] { return doc->windowTitle() == "他站"; }, 15s));
  EXPECT_EQ(evaluated(view, "window.__hasBridge"), "undefined");
  view->evaluate(
      "window.webkit.messageHandlers.veltoDocAuth.postMessage({type: 'requestCode', "
      "requestId: 'r1'});",
      {});
  ASSERT_TRUE(waitUntil(
      [&] {
        return log.messages().contains("🔒 拒绝非云文档源的桥请求 origin=https://other.velto.test");
      },
      15s))
      << log.messages().join('\n').toStdString();
  EXPECT_EQ(log.messages().filter("桥回灌 code").size(), 1);
}

TEST_F(CloudDocWindowsWebTest, ClickedLinksStayOrGoToTheBrowser) {
  registry->open(QStringLiteral("DocA"), std::nullopt);
  CloudDocWindow* doc = window("DocA");
  ASSERT_TRUE(doc);
  waitForPage(doc, "季度复盘");
  WebView* view = doc->webView();
  view->evaluate("document.getElementById('outside').click();", {});
  ASSERT_TRUE(waitUntil([&] { return !browser.isEmpty(); }, 15s));
  EXPECT_EQ(browser, QList<QUrl>{QUrl("https://example.com/")});
  EXPECT_EQ(view->currentURL().path(), "/d/DocA");

  view->evaluate("document.getElementById('inside').click();", {});
  ASSERT_TRUE(waitUntil([&] { return view->currentURL().path() == "/d/DocB"; }, 15s));
  EXPECT_EQ(browser.size(), 1);
  EXPECT_TRUE(window("DocA")) << "the window keeps its key";
}

}  // namespace
