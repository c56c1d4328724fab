// The exports on the real engine page with a stored deck loaded: the PowerPoint export walks
// every slide and posts its elements and pictures to the fake service, then saves a new file in
// Downloads; the local PDF has one 1280 × 720-point page per slide; the app shell's export
// writes only a new file; sharing copies and opens the link.
#include "office/decks/SwissPPTService.h"
#include "office/decks/SwissPPTWebView.h"

#include "office/decks/DeckRig.h"
#include "support/ScreenshotSettle.h"
#include "support/TestEnvironment.h"
#include "web/WebProfile.h"
#include "web/host/WebView.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QString kDeck = QStringLiteral(
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Q3: 汇报?</title></head><body>"
    "<section class=\"bslide\"><div style=\"position:absolute;left:80px;top:80px;width:400px;"
    "height:200px;background:#002FA7;border-radius:12px\"></div><h1 style=\"position:absolute;"
    "left:80px;top:320px;margin:0;font-size:72px;font-weight:700;color:#111\">季度汇报</h1>"
    "<p style=\"position:absolute;left:80px;top:460px;margin:0;font-size:28px;text-align:center;"
    "width:600px\">Revenue 增长 12%</p></section>"
    "<section class=\"bslide\"><h2 style=\"margin:80px;font-size:56px\">成本</h2></section>"
    "</body></html>");

class DeckExportPageTest : public testing::Test, public DeckRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startDecks());
    profile = WebProfile::shared(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/web"));
    web = std::make_unique<SwissPPTWebView>(*decks, profile, [](const QUrl&) {});
    view = std::make_unique<DeckView>(*web);
    view->resize(1180, 720);
    view->show();
    decks->loadDeck(kDeck, QUuid::createUuid());
    ASSERT_TRUE(waitUntil([&] { return run("window.__swissDeckCount && window.__swissDeckCount()").toInt() == 2; }, 20s));
  }
  void TearDown() override {
    view.reset();
    web.reset();
  }
  QVariant run(const QString& script) {
    QVariant result;
    bool done = false;
    web->evaluate(script, [&](const QVariant& value) {
      result = value;
      done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return result;
  }
  // Presses an export button's command and waits for the line beside the buttons.
  QString exportAs(const QString& kind) {
    EXPECT_TRUE(run(QStringLiteral("window.exportAs('%1')").arg(kind)).toBool());
    QString line;
    EXPECT_TRUE(waitUntil([&] {
      line = run(QStringLiteral("document.getElementById('exportResult').textContent")).toString();
      return !line.startsWith(QStringLiteral("正在"));
    }, 30s));
    return line;
  }
  QList<RecordedRequest> exportRequests() const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == QLatin1String("/api/native/ppt/export_pptx")) found.append(request);
    return found;
  }
  static QString downloads() {
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  }
  void shoot(const QString& name) {
    const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    settleForScreenshot(*view);
    EXPECT_TRUE(view->grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
  }

  QWebEngineProfile* profile = nullptr;
  std::unique_ptr<SwissPPTWebView> web;
  std::unique_ptr<DeckView> view;
};

TEST_F(DeckExportPageTest, ThePowerPointExportSendsEverySlideAndSavesANewFileInDownloads) {
  const QByteArray file("PK\x03\x04 built by the service");
  fake.on("POST", QStringLiteral("/api/native/ppt/export_pptx"),
          FakeReply::raw(200, file, "application/vnd.openxmlformats-officedocument.presentationml.presentation"));
  EXPECT_EQ(exportAs("pptx"), "PPTX 已保存到下载文件夹");

  ASSERT_EQ(exportRequests().size(), 1);
  const QJsonArray deck = exportRequests().first().json().value("deck").toArray();
  ASSERT_EQ(deck.size(), 2);
  for (const QJsonValue& slide : deck) {
    EXPECT_FALSE(slide["elements"].toArray().isEmpty());
    EXPECT_TRUE(slide["bg"].isString());
    EXPECT_TRUE(slide["bgImage"].toString().startsWith("data:image/jpeg;base64,"));
  }
  const QJsonArray first = deck.at(0)["elements"].toArray();
  const QStringList textKeys{"align", "color", "h", "size", "text", "type", "w", "weight", "x", "y"};
  QJsonObject box, title, line;
  for (const QJsonValue& entry : first) {
    const QJsonObject element = entry.toObject();
    if (element.value("type") == "box") box = element;
    if (element.value("text") == "季度汇报") title = element;
    if (element.value("text") == "Revenue 增长 12%") line = element;
  }
  EXPECT_EQ(box.keys(), (QStringList{"fill", "h", "radius", "type", "w", "x", "y"}));
  EXPECT_EQ(box.value("fill"), "rgb(0, 47, 167)");
  EXPECT_EQ(box.value("radius"), 12);
  EXPECT_NEAR(box.value("x").toDouble(), 80, 1);
  EXPECT_NEAR(box.value("w").toDouble(), 400, 1);  // in slide points, whatever the preview's scale
  EXPECT_EQ(title.keys(), textKeys);
  EXPECT_EQ(title.value("size"), 72);
  EXPECT_EQ(title.value("weight"), 700);
  EXPECT_EQ(line.value("align"), "center");
  // The walk ends on the first slide, its text shown again.
  EXPECT_EQ(run("document.getElementById('pageNo').textContent"), QVariant("1 / 2"));

  const QString saved = QDir(downloads()).filePath(QStringLiteral("Q3 汇报.pptx"));
  QFile written(saved);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), file);
  EXPECT_EQ(desktop.revealed, QStringList{saved});
  shoot(QStringLiteral("decks-exported-light"));
  web->setDarkTheme(true);
  shoot(QStringLiteral("decks-exported-dark"));
  web->setDarkTheme(false);

  // The same name again: a second file, never over the first.
  EXPECT_EQ(exportAs("pptx"), "PPTX 已保存到下载文件夹");
  ASSERT_EQ(desktop.revealed.size(), 2);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("/Q3 汇报_\\d+\\.pptx$")).match(desktop.revealed.last()).hasMatch())
      << qPrintable(desktop.revealed.last());

  const struct {
    FakeReply reply;
    const char* line;
  } failures[] = {
      {FakeReply::raw(401, "{}"), "导出失败：未登录或登录已过期"},
      {FakeReply::raw(200, ""), "导出失败：返回空文件"},
      {FakeReply::raw(503, "busy"), "导出失败：服务端 503"},
  };
  for (const auto& failure : failures) {
    fake.on("POST", QStringLiteral("/api/native/ppt/export_pptx"), failure.reply);
    EXPECT_EQ(exportAs("pptx"), QString::fromUtf8(failure.line));
  }
  EXPECT_EQ(QDir(downloads()).entryList(QDir::Files).size(), 2);

  // Sharing: the link is copied and opened in the browser.
  fake.on("POST", QStringLiteral("/api/native/ppt/publish"),
          FakeReply::json(QJsonObject{{"data", QJsonObject{{"url", "https://share.test/d/9"}}}}));
  EXPECT_EQ(exportAs("share"), "分享链接已复制：https://share.test/d/9");
  EXPECT_EQ(desktop.copied, QStringList{"https://share.test/d/9"});
  EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl("https://share.test/d/9")});
}

TEST_F(DeckExportPageTest, TheLocalPDFHasOnePagePerSlideAndTheShellWritesOnlyNewFiles) {
  const QString chosen = temporaryHome() + QStringLiteral("/汇报.pdf");
  EXPECT_EQ(exportAs("pdf"), "已取消");  // the panel cancelled
  desktop.nextSavePath = chosen;
  EXPECT_EQ(exportAs("pdf"), "已导出");
  ASSERT_EQ(desktop.panels.size(), 2);
  EXPECT_EQ(desktop.panels.last(), (QStringList{"导出 PDF", "Q3 汇报.pdf", "PDF (*.pdf)"}));
  EXPECT_EQ(desktop.revealed, QStringList{chosen});

  QPdfDocument pdf;
  ASSERT_EQ(pdf.load(chosen), QPdfDocument::Error::None);
  ASSERT_EQ(pdf.pageCount(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(pdf.pagePointSize(i), QSizeF(1280, 720));
  // The first page is the slide's picture: its blue box where the slide has it.
  const QColor blue = pdf.render(0, QSize(1280, 720)).pixelColor(280, 180);
  EXPECT_LT(blue.red(), 40);
  EXPECT_GT(blue.blue(), 130);

  // The app shell's export: a new file at the path given, never over one or through a link.
  std::optional<std::pair<bool, QString>> outcome;
  auto record = [&](bool ok, const QString& message) { outcome.emplace(ok, message); };
  const QString target = temporaryHome() + QStringLiteral("/kept.txt");
  QFile keep(target);
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.write("kept");
  keep.close();
  const QString link = temporaryHome() + QStringLiteral("/exports-link.pdf");
  ASSERT_TRUE(QFile::link(target, link));
  decks->exportDeck(true, link, record);
  ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 30s));
  EXPECT_EQ(*outcome, std::make_pair(false, QStringLiteral("写入失败")));
  ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
  EXPECT_EQ(keep.readAll(), "kept");

  outcome.reset();
  const QString fresh = temporaryHome() + QStringLiteral("/exports-new.pdf");
  decks->exportDeck(true, fresh, record);
  ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 30s));
  EXPECT_EQ(*outcome, std::make_pair(true, QString()));
  QPdfDocument shellPdf;
  ASSERT_EQ(shellPdf.load(fresh), QPdfDocument::Error::None);
  EXPECT_EQ(shellPdf.pageCount(), 2);
}

// A link's export while the deck pane is not shown still takes each slide's picture: the page
// is drawn where no one sees it for the walk, and the pane, shown again, has its page back.
TEST_F(DeckExportPageTest, AnExportWithTheDeckPaneHiddenKeepsItsPictures) {
  fake.on(
      "POST", QStringLiteral("/api/native/ppt/export_pptx"),
      FakeReply::raw(200, "PK\x03\x04 built by the service",
                     "application/vnd.openxmlformats-officedocument.presentationml.presentation"));
  // The slides of the last export as sent, each with its picture.
  const auto exportHidden = [&](const QString& name) {
    std::optional<std::pair<bool, QString>> outcome;
    decks->exportDeck(false, temporaryHome() + u'/' + name,
                      [&](bool ok, const QString& message) { outcome.emplace(ok, message); });
    EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 30s));
    EXPECT_EQ(outcome.value_or(std::make_pair(false, QString())), std::make_pair(true, QString()));
    const QJsonArray deck =
        exportRequests().value(exportRequests().size() - 1).json().value("deck").toArray();
    EXPECT_EQ(deck.size(), 2);
    for (const QJsonValue& slide : deck)
      EXPECT_TRUE(slide["bgImage"].toString().startsWith("data:image/jpeg;base64,"))
          << name.toStdString();
    // The first slide's picture shows its blue box where the slide has it.
    const QImage first = QImage::fromData(
        QByteArray::fromBase64(deck.at(0)["bgImage"].toString().section(u',', 1).toLatin1()));
    EXPECT_FALSE(first.isNull()) << name.toStdString();
    const QColor blue =
        first.isNull() ? QColor()
                       : first.pixelColor(first.width() * 280 / 1280, first.height() * 180 / 720);
    EXPECT_LT(blue.red(), 40) << name.toStdString();
    EXPECT_GT(blue.blue(), 130) << name.toStdString();
  };
  view->hide();
  ASSERT_FALSE(web->view()->isVisible());
  exportHidden(QStringLiteral("隐藏.pptx"));
  // Nothing of the walk is left on screen, and the pane still holds the page.
  EXPECT_FALSE(web->view()->isVisible());
  EXPECT_EQ(web->view()->parentWidget(), view.get());
  view->show();
  EXPECT_TRUE(web->view()->isVisible());

  // No pane at all, as when a link comes before the centre was ever opened.
  view.reset();
  exportHidden(QStringLiteral("无窗格.pptx"));
  EXPECT_FALSE(web->view()->isVisible());
  EXPECT_EQ(web->view()->parentWidget(), nullptr);
  EXPECT_EQ(exportRequests().size(), 2);
}

}  // namespace
