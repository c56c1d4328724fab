#include "PreviewTestBed.h"
#include "features/preview/FilePreviewPanel.h"
#include "features/preview/LocalHTMLView.h"
#include "support/TestEnvironment.h"
#include "web/host/WebView.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

QVariant evaluate(WebView& view, const QString& script) {
  QVariant result;
  bool done = false;
  view.evaluate(script, [&](const QVariant& value) {
    result = value;
    done = true;
  });
  EXPECT_TRUE(waitUntil([&] { return done; }));
  return result;
}

TEST(LocalHTMLViewTest, ThePageReadsItsOwnFolderAndWebLinksGoToTheBrowser) {
  const QString home = temporaryHome();
  write(home + "/outside/secret.txt", "机密");
  write(home + "/site/data/inside.txt", "本地数据");
  write(home + "/site/next.html", "<html><body><p id=next>第二页</p></body></html>");
  const QString page = write(
      home + "/site/index.html",
      "<html><head><meta charset=utf-8></head><body><h1>本地页面</h1>"
      "<a id=web href='https://example.com/report'>网页</a> <a id=local href='next.html'>下一页</a>"
      "<script>function read(u){var x=new XMLHttpRequest();try{x.open('GET',u,false);x.send();"
      "return x.responseText;}catch(e){return 'blocked';}}</script></body></html>");
  LocalHTMLView view;
  view.resize(600, 400);
  view.show();
  QSignalSpy finished(&view, &LocalHTMLView::finished);
  QSignalSpy external(&view, &LocalHTMLView::openExternally);
  view.setPath(page);
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, std::chrono::seconds(20)));
  WebView& web = *view.webView();
  EXPECT_TRUE(web.isIsolated());

  EXPECT_EQ(evaluate(web, "read('data/inside.txt')").toString(), QStringLiteral("本地数据"));
  EXPECT_NE(evaluate(web, "read('../outside/secret.txt')").toString(), QStringLiteral("机密"));

  evaluate(web, "document.getElementById('web').click(); 1");
  ASSERT_TRUE(waitUntil([&] { return external.count() == 1; }));
  EXPECT_EQ(external.takeFirst().at(0).toUrl(), QUrl("https://example.com/report"));
  EXPECT_TRUE(web.currentURL().isLocalFile());

  // The same path does not reload; a local link loads in place.
  view.setPath(page);
  EXPECT_EQ(finished.count(), 1);
  evaluate(web, "document.getElementById('local').click(); 1");
  ASSERT_TRUE(waitUntil([&] { return web.currentURL().fileName() == "next.html"; }));
  // A reload of the same path would have ended before the link's load.
  ASSERT_TRUE(waitUntil([&] { return finished.count() >= 2; }));
  EXPECT_EQ(finished.count(), 2);
  EXPECT_EQ(external.count(), 0);
}

struct HTMLShell : RecordingPreviewShell {
  QWidget* makeLocalHTMLView(const QString& path) override {
    auto* view = new LocalHTMLView;
    view->setPath(path);
    return view;
  }
};

class LocalHTMLPanelTest : public PreviewTestBed {};

TEST_F(LocalHTMLPanelTest, ThePanelRendersThePageAndShowsItsSourceOnRequest) {
  const QString page = fixture(
      "季度报告.html",
      "<html><head><meta charset=utf-8><style>body{font-family:'Noto Sans CJK SC';margin:32px;"
      "color:#1d2939}h1{font-size:26px}.card{border:1px solid #e4e7ec;border-radius:10px;"
      "padding:16px;margin-top:16px}</style></head><body><h1>第四季度经营报告</h1>"
      "<div class=card>营收同比增长 <b>18%</b>，新签客户 42 家。</div>"
      "<p><a href='https://example.com'>查看在线版</a> · <a "
      "href='next.html'>附录</a></p></body></html>");
  HTMLShell htmlShell;
  FilePreviewPanel panel(page, false, *state, ThemeManager::shared(), htmlShell);
  panel.resize(620, 520);
  panel.show();
  ASSERT_TRUE(waitUntil([&] { return !panel.loader().isLoading(); }));
  auto* view = qobject_cast<LocalHTMLView*>(panel.content());
  ASSERT_TRUE(view);
  EXPECT_FALSE(panel.noticeBar()->isVisible());
  EXPECT_TRUE(panel.sourceSwitch()->isVisible());
  QSignalSpy finished(view, &LocalHTMLView::finished);
  ASSERT_TRUE(finished.count() > 0 || finished.wait(20000));
  shootBoth(panel, "preview-html");

  state->setPreviewSourceMode(true);
  ASSERT_TRUE(waitUntil(
      [&] { return panel.content() && panel.content()->objectName() == "SourceTextView"; }));
  state->setPreviewSourceMode(false);
}

}  // namespace
