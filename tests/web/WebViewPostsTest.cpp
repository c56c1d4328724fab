// A page's posts on a real web view under Xvfb: each counts for the document that made it, with
// that document's own address, from its first script on, and a document being left counts no
// more once a navigation away from it is under way.
#include "support/FakeService.h"
#include "support/TestEnvironment.h"
#include "web/ScriptMessage.h"
#include "web/WebProfile.h"
#include "web/host/WebView.h"

#include <QSignalSpy>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <gtest/gtest.h>

extern FakeService* webTestService;

namespace {

using namespace std::chrono_literals;

struct Recorder : ScriptMessageHandler {
  void didReceiveScriptMessage(const ScriptMessage& message) override {
    bodies << message.body.toString();
    addresses << message.frameURL;
  }
  QStringList bodies;
  QList<QUrl> addresses;
};

// Posts at its first script run and when it is left; the held image keeps its load open, so
// whatever the page posts comes before the load has ended.
const QByteArray kPostingPage =
    "<!doctype html><meta charset=utf-8><script>"
    "function post(b){window.webkit.messageHandlers.probe.postMessage(b);}"
    "post('first');addEventListener('pagehide',function(){post('left');});"
    "</script><img src='/held.png'>";

class WebViewPostsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service = webTestService;
    ASSERT_NE(service, nullptr);
    service->on("GET", "/posting", FakeReply::raw(200, kPostingPage, "text/html"));
    service->on("GET", "/held.png", FakeReply::raw(200, "", "image/png").withDelay(60s));
    service->on("GET", "/plain",
                FakeReply::raw(200,
                               "<!doctype html><meta charset=utf-8><script>"
                               "window.webkit.messageHandlers.probe.postMessage('first');"
                               "</script>",
                               "text/html"));
    service->on("GET", "/stalled", FakeReply::raw(200, kPostingPage, "text/html").withDelay(60s));
    view = std::make_unique<WebView>(WebProfile::shared(temporaryHome() + QStringLiteral("/web")));
    view->addScriptMessageHandler(QStringLiteral("probe"), recorder);
    view->resize(400, 300);
    view->show();
  }
  void TearDown() override { view.reset(); }

  void run(const QString& script) {
    bool done = false;
    view->evaluate(script, [&](const QVariant&) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, 10s));
  }

  FakeService* service = nullptr;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::unique_ptr<WebView> view;
};

TEST_F(WebViewPostsTest, AReloadedDocumentsFirstPostCountsBeforeItsLoadEnds) {
  const QUrl address(QStringLiteral("https://posts.velto.test/posting"));
  view->loadURL(address);
  ASSERT_TRUE(waitUntil([&] { return recorder->bodies.size() == 1; }, 20s));
  // The same address again: the new document's first post is its own, the left one's is not.
  view->reloadPage();
  ASSERT_TRUE(waitUntil([&] { return recorder->bodies.size() == 2; }, 20s));
  EXPECT_EQ(recorder->bodies, QStringList({"first", "first"}));
  EXPECT_EQ(recorder->addresses.last(), address);
  EXPECT_TRUE(view->page()->isLoading());
  run(QStringLiteral("post('later')"));
  ASSERT_TRUE(waitUntil([&] { return recorder->bodies.size() == 3; }));
  EXPECT_EQ(recorder->bodies, QStringList({"first", "first", "later"}));
}

TEST_F(WebViewPostsTest, ADocumentBeingLeftCountsNoMoreUntilTheNavigationIsStopped) {
  view->loadURL(QUrl(QStringLiteral("https://posts.velto.test/posting")));
  ASSERT_TRUE(waitUntil([&] { return recorder->bodies.size() == 1; }, 20s));
  QSignalSpy dropped(view.get(), &WebView::scriptMessageDropped);
  // The next document is held by the service: the current one is still there, being left.
  view->loadURL(QUrl(QStringLiteral("https://posts.velto.test/stalled")));
  ASSERT_TRUE(waitUntil([&] { return view->navigationPending(); }, 10s));
  run(QStringLiteral("post('while leaving')"));
  ASSERT_TRUE(waitUntil([&] { return !dropped.isEmpty(); }, 10s));
  EXPECT_EQ(dropped.first().first().toString(), "navigation");
  // Stopped, the navigation leaves the document as it was: its posts count again.
  view->page()->triggerAction(QWebEnginePage::Stop);
  ASSERT_TRUE(waitUntil([&] { return !view->navigationPending(); }, 10s));
  run(QStringLiteral("post('stayed')"));
  ASSERT_TRUE(waitUntil([&] { return recorder->bodies.size() == 2; }));
  EXPECT_EQ(recorder->bodies, QStringList({"first", "stayed"}));
}

// A document the engine created before the page's scripts reached its renderer (as a renderer
// restarted after a crash can, on a busy machine) has no bridge: the view loads it again, and
// the new document speaks. Made here by taking the scripts away for the first load only.
TEST_F(WebViewPostsTest, ADocumentLoadedWithoutThePagesScriptsIsLoadedAgain) {
  const QList<QWebEngineScript> scripts = view->page()->scripts().toList();
  ASSERT_FALSE(scripts.isEmpty());
  for (const QWebEngineScript& script : scripts) view->page()->scripts().remove(script);
  int loads = 0;
  QObject::connect(view->page(), &QWebEnginePage::loadFinished, view.get(), [&] {
    if (++loads == 1) view->page()->scripts().insert(scripts);
  });
  view->loadURL(QUrl(QStringLiteral("https://posts.velto.test/plain")));
  ASSERT_TRUE(waitUntil([&] { return recorder->bodies.size() == 1; }, 20s)) << loads << " loads";
  EXPECT_EQ(recorder->bodies, QStringList({"first"}));
  ASSERT_TRUE(waitUntil([&] { return loads == 2; }, 20s));
  // The check of the second document, asked before this script, has been answered: no third load.
  run(QStringLiteral("1"));
  EXPECT_EQ(loads, 2);
  EXPECT_FALSE(view->page()->isLoading());
}

}  // namespace
