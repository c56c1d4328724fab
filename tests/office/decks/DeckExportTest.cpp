// The deck's exports without a web engine: the colour reader, the PDF drawn from extracted
// elements (read back and rasterised with QtPdf), the file names and new-file rules, the HTML
// save and the share publishing against the fake service, and an export with no page.
#include "office/decks/DeckExportFiles.h"
#include "office/decks/DeckPDFRender.h"
#include "office/decks/DeckRig.h"
#include "office/decks/SwissPPTService.h"
#include "ui/CSSColor.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPdfDocument>

#include <gtest/gtest.h>

namespace {

TEST(DeckPDFRenderTest, ColoursReadAsTheTableSays) {
  const struct {
    const char* text;
    std::optional<QColor> colour;
  } cases[] = {
      {"#abc", QColor(0xaa, 0xbb, 0xcc)},
      {"  #002FA7\t", QColor(0x00, 0x2f, 0xa7)},
      {"#aabbccdd", std::nullopt},
      {"#abcd", std::nullopt},
      {"#12345g", std::nullopt},
      {"#0x1234", std::nullopt},
      {"rgb(0, 128, 255)", QColor(0, 128, 255)},
      {"rgba(255, 0, 0, 0.5)", QColor::fromRgbF(1, 0, 0, 0.5)},
      {"rgba(1, 2, 3, 0)", std::nullopt},
      {"rgba(1, 2, 3, x)", QColor(1, 2, 3)},
      {"rgb(50%, 0, 0)", std::nullopt},
      {"rgb(1, 2)", std::nullopt},
      {"linear-gradient(90deg, rgb(10, 20, 30) 0%, rgb(200, 0, 0) 100%)", QColor(10, 20, 30)},
      {"red", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<QColor> read = parseCSSColor(QString::fromUtf8(c.text));
    ASSERT_EQ(read.has_value(), c.colour.has_value()) << c.text;
    if (!read) continue;
    EXPECT_EQ(read->rgba(), c.colour->rgba()) << c.text;
    EXPECT_EQ(read->spec(), QColor::Rgb) << c.text;
  }
}

QJsonObject element(const char* json) {
  return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(DeckPDFRenderTest, SlidesWithoutAPictureAreDrawnFromTheirElementsOnePagePerSlide) {
  QImage picture(640, 360, QImage::Format_RGB32);
  picture.fill(QColor(0, 200, 0));
  const QJsonArray drawn{
      element(R"j({"type":"box","x":100,"y":100,"w":400,"h":200,"fill":"#002fa7","radius":50})j"),
      element(R"j({"type":"box","x":900,"y":100,"w":1,"h":300,"fill":"#ff0000"})j"),
      element(R"j({"type":"box","x":700,"y":100,"w":100,"h":100,"fill":"rgba(0,0,0,0)"})j"),
      element(
          R"j({"x":100,"y":400,"w":800,"h":200,"text":"季度汇报 Q3","size":4,"weight":600,"color":"#ff0000"})j"),
      element(R"j({"type":"box","x":"10px","y":0,"w":100,"h":100,"fill":"#000"})j")};
  const QList<DeckPDFRender::Page> pages{
      {picture, {}},
      {QImage(), QJsonObject{{"bg", "#fafafa"}, {"elements", drawn}}},
      {QImage(),
       QJsonObject{{"bg", "rgb(255, 230, 0)"},
                   {"elements", QJsonArray{drawn.at(0), QStringLiteral("not an object")}}}}};
  const auto rendered = DeckPDFRender::render(pages);
  ASSERT_TRUE(std::holds_alternative<QByteArray>(rendered));
  const QString path = temporaryHome() + QStringLiteral("/deck.pdf");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(std::get<QByteArray>(rendered));
  file.close();

  QPdfDocument pdf;
  ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
  ASSERT_EQ(pdf.pageCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pdf.pagePointSize(i), QSizeF(1280, 720)) << i;
  // Rendered at one pixel per point.
  auto pixel = [&](int page, int x, int y) {
    return pdf.render(page, QSize(1280, 720)).pixelColor(x, y).rgb();
  };
  EXPECT_EQ(pixel(0, 640, 360), QColor(0, 200, 0).rgb());
  EXPECT_EQ(pixel(1, 20, 20), QColor(0xfa, 0xfa, 0xfa).rgb());    // the background
  EXPECT_EQ(pixel(1, 300, 200), QColor(0x00, 0x2f, 0xa7).rgb());  // the box
  EXPECT_EQ(pixel(1, 102, 102), QColor(0xfa, 0xfa, 0xfa).rgb());  // its corner, rounded
  EXPECT_EQ(pixel(1, 900, 200), QColor(0xfa, 0xfa, 0xfa).rgb());  // 1 point wide: none
  EXPECT_EQ(pixel(1, 750, 150), QColor(0xfa, 0xfa, 0xfa).rgb());  // transparent fill: none
  const QImage page2 = pdf.render(1, QSize(1280, 720));
  bool redText = false;
  for (int y = 400; y < 600 && !redText; ++y)
    for (int x = 100; x < 300 && !redText; ++x)
      redText = page2.pixelColor(x, y).red() > 200 && page2.pixelColor(x, y).green() < 80;
  EXPECT_TRUE(redText);
  // One entry that is not an object: only the background is drawn.
  EXPECT_EQ(pixel(2, 300, 200), QColor(255, 230, 0).rgb());

  EXPECT_EQ(std::get<QString>(DeckPDFRender::render({})), "无内容");
}

TEST(DeckExportFilesTest, NamesAreCleanedAndATakenNameNeverReplacesAFile) {
  EXPECT_EQ(DeckExportFiles::cleanName(QStringLiteral("Q3: 汇报?")), "Q3 汇报");
  EXPECT_EQ(DeckExportFiles::cleanName(QStringLiteral("a/b\\c*d\"e<f>g|h")), "abcdefgh");
  EXPECT_EQ(DeckExportFiles::cleanName(QStringLiteral(" \t/:* ")), "presentation");

  const QString folder = temporaryHome() + QStringLiteral("/out");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString first = DeckExportFiles::freshPath(folder, "deck", ".pptx", 1700000000);
  EXPECT_EQ(first, folder + "/deck.pptx");
  ASSERT_FALSE(DeckExportFiles::writeNewFile(first, "one"));
  const QString second = DeckExportFiles::freshPath(folder, "deck", ".pptx", 1700000000);
  EXPECT_EQ(second, folder + "/deck_1700000000.pptx");
  ASSERT_FALSE(DeckExportFiles::writeNewFile(second, "two"));
  EXPECT_EQ(DeckExportFiles::freshPath(folder, "deck", ".pptx", 1700000000),
            folder + "/deck_1700000000_2.pptx");

  // Never over a file, never through a link.
  EXPECT_TRUE(DeckExportFiles::writeNewFile(first, "three"));
  const QString target = folder + QStringLiteral("/target.txt");
  ASSERT_FALSE(DeckExportFiles::writeNewFile(target, "kept"));
  ASSERT_TRUE(QFile::link(target, folder + QStringLiteral("/link.pdf")));
  EXPECT_TRUE(DeckExportFiles::writeNewFile(folder + QStringLiteral("/link.pdf"), "x"));
  EXPECT_TRUE(DeckExportFiles::replaceChosenFile(folder + QStringLiteral("/link.pdf"), "x"));
  QFile kept(target);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "kept");
}

class DeckExportTest : public testing::Test, public DeckRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startDecks());
    decks->attachPage(&page, &page);
    decks->engineLoaded();
  }
  void send(const QString& reqId, const QString& cmd, const QJsonObject& args = {}) {
    decks->handleBridge({reqId, cmd, args});
  }
  // The page's answer to `reqId`, once it came.
  QJsonObject awaitAnswer(const QString& reqId) {
    EXPECT_TRUE(waitUntil([&] { return !page.answer(reqId).isEmpty(); })) << qPrintable(reqId);
    return page.answer(reqId);
  }
  QList<RecordedRequest> publishRequests() const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == QLatin1String("/api/native/ppt/publish")) found.append(request);
    return found;
  }

  RecordingPage page;
};

TEST_F(DeckExportTest, PublishingAnswersCopiesAndOpensAsTheTableSays) {
  const LogCapture log(QStringLiteral("SwissPPT"));
  // Nothing to publish: no request at all.
  send("empty", "publish_share");
  EXPECT_EQ(awaitAnswer("empty"),
            (QJsonObject{{"reqId", "empty"}, {"ok", false}, {"p", "幻灯片为空"}}));
  EXPECT_TRUE(publishRequests().isEmpty());

  const struct {
    const char* name;
    FakeReply reply;
    bool ok;
    QString payload;
    bool opened;
  } cases[] = {
      {"web",
       FakeReply::json(QJsonObject{{"data", QJsonObject{{"url", "https://share.test/d/1"}}}}), true,
       "https://share.test/d/1", true},
      {"other", FakeReply::json(QJsonObject{{"data", QJsonObject{{"url", "file:///etc/passwd"}}}}),
       true, "file:///etc/passwd", false},
      {"emptyUrl", FakeReply::json(QJsonObject{{"data", QJsonObject{{"url", ""}}}}), false,
       "返回数据异常", false},
      {"notJson", FakeReply::raw(200, "<html>"), false, "返回数据异常", false},
      {"noBody", FakeReply::raw(200, ""), false, "服务端 200", false},
      {"expired", FakeReply::raw(401, "{}"), false, "未登录或登录已过期", false},
      {"refused", FakeReply::raw(400, "{}"), false, "这份幻灯片无法发布", false},
      {"broken", FakeReply::raw(500, "{}"), false, "服务端 500", false},
  };
  for (const auto& c : cases) {
    fake.on("POST", QStringLiteral("/api/native/ppt/publish"), c.reply);
    desktop.copied.clear();
    desktop.opened.clear();
    send(
        c.name, "publish_share",
        {{"content", "<html><section class=\"bslide\">一</section></html>"}, {"name", "季度汇报"}});
    const QJsonObject answer = awaitAnswer(c.name);
    EXPECT_EQ(answer.value("ok").toBool(), c.ok) << c.name;
    EXPECT_EQ(answer.value("p").toString(), c.payload) << c.name;
    EXPECT_EQ(desktop.copied, c.ok ? QStringList{c.payload} : QStringList{}) << c.name;
    EXPECT_EQ(desktop.opened.size(), c.opened ? 1 : 0) << c.name;
  }
  const QList<RecordedRequest> sent = publishRequests();
  ASSERT_FALSE(sent.isEmpty());
  const QJsonObject body = sent.first().json();
  EXPECT_EQ(body.value("title"), "季度汇报");
  EXPECT_TRUE(body.value("html").toString().contains("bslide"));
  EXPECT_FALSE(body.contains("session_id"));  // no deck entry yet
  EXPECT_EQ(sent.first().header("User-Tenant-Code"), "tenant-1");
  EXPECT_TRUE(log.messages().contains(
      QStringLiteral("分享链接 ok https://share.test/d/1 bytes=%1 style=swiss")
          .arg(QByteArray("<html><section class=\"bslide\">一</section></html>").size())));

  // A stored deck is published under its entry, from the deck the service holds.
  const QUuid id = QUuid::createUuid();
  decks->loadDeck(QStringLiteral("<html><section class=\"bslide\">二</section></html>"), id);
  fake.on("POST", QStringLiteral("/api/native/ppt/publish"),
          FakeReply::json(QJsonObject{{"data", QJsonObject{{"url", "https://share.test/d/2"}}}}));
  send("stored", "publish_share");
  EXPECT_EQ(awaitAnswer("stored").value("p"), "https://share.test/d/2");
  EXPECT_EQ(publishRequests().last().json().value("session_id"), PresentationRecords::uuidText(id));
}

TEST_F(DeckExportTest, TheHTMLSaveAnswersSavedCancelledOrAFailedWrite) {
  const QString html = QStringLiteral("<html><section class=\"bslide\">一</section></html>");
  // No deck: no panel, "cancelled".
  send("none", "export_pdf", {{"name", "季度汇报"}});
  EXPECT_EQ(awaitAnswer("none").value("p"), "cancelled");
  EXPECT_TRUE(desktop.panels.isEmpty());

  send("cancel", "export_pdf", {{"name", "Q3: 汇报?"}, {"content", html}});
  EXPECT_EQ(awaitAnswer("cancel"),
            (QJsonObject{{"reqId", "cancel"}, {"ok", true}, {"p", "cancelled"}}));
  ASSERT_EQ(desktop.panels.size(), 1);
  EXPECT_EQ(desktop.panels.first(),
            (QStringList{"导出瑞士风 PPT", "Q3 汇报.html", "HTML (*.html)"}));

  const QString saved = temporaryHome() + QStringLiteral("/deck.html");
  desktop.nextSavePath = saved;
  send("saved", "export_pdf", {{"content", html}});
  EXPECT_EQ(awaitAnswer("saved"), (QJsonObject{{"reqId", "saved"}, {"ok", true}, {"p", ""}}));
  QFile file(saved);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(file.readAll()), html);

  desktop.nextSavePath = temporaryHome() + QStringLiteral("/missing/folder/deck.html");
  send("failed", "export_pdf", {{"content", html}});
  EXPECT_EQ(awaitAnswer("failed"),
            (QJsonObject{{"reqId", "failed"}, {"ok", false}, {"p", "写入失败"}}));
}

TEST_F(DeckExportTest, ExportsWithoutAPageAreAnsweredAtOnceAndLogged) {
  const LogCapture log(QStringLiteral("SwissPPT"));
  decks->attachPage(nullptr, nullptr);
  send("pptx", "export_pptx", {{"name", "季度汇报"}});
  send("pdf", "export_pdf_render", {{"name", "季度汇报"}});
  EXPECT_TRUE(log.messages().contains("导出PPTX 失败：预览未就绪 style=swiss"));
  EXPECT_TRUE(log.messages().contains("导出PDF 失败：预览未就绪 style=swiss"));
  std::optional<std::pair<bool, QString>> shell;
  decks->exportDeck(true, temporaryHome() + QStringLiteral("/deck.pdf"),
                    [&](bool ok, const QString& message) { shell.emplace(ok, message); });
  ASSERT_TRUE(shell);
  EXPECT_EQ(*shell, std::make_pair(false, QStringLiteral("预览未就绪")));
}

// A page whose deck script answers its count with `count` and nothing else.
class CountingPage : public RecordingPage {
 public:
  explicit CountingPage(QVariant count) : count_(std::move(count)) {}
  void evaluate(const QString& script, std::function<void(const QVariant&)> done) override {
    scripts.append(script);
    if (done) done(script.contains(QStringLiteral("__swissDeckCount()")) ? count_ : QVariant());
  }

 private:
  QVariant count_;
};

// A page whose deck script is not there (the count script answers -1 or nothing a number) or
// that shows no slide: both exports end at once with why, and the page is not walked.
TEST_F(DeckExportTest, AnExportOfAPageWithoutItsScriptOrWithoutSlidesSaysWhy) {
  const struct {
    QVariant count;
    const char* message;
  } cases[] = {{QVariant(-1.0), "预览脚本未就绪"},
               {QVariant(), "预览脚本未就绪"},
               {QVariant(QStringLiteral("3")), "预览脚本未就绪"},
               {QVariant(0.0), "无幻灯片"},
               {QVariant(qint64(0)), "无幻灯片"}};
  for (const auto& c : cases) {
    for (const bool pdf : {false, true}) {
      CountingPage page(c.count);
      decks->attachPage(&page, &page);
      decks->engineLoaded();
      std::optional<std::pair<bool, QString>> shell;
      decks->exportDeck(pdf, temporaryHome() + QStringLiteral("/deck.out"),
                        [&](bool ok, const QString& message) { shell.emplace(ok, message); });
      ASSERT_TRUE(waitUntil([&] { return shell.has_value(); }));
      EXPECT_EQ(*shell, std::make_pair(false, QString::fromUtf8(c.message)))
          << c.count.toString().toStdString() << (pdf ? " pdf" : " pptx");
      EXPECT_TRUE(page.callsTo(QStringLiteral("__swissDeckGoto")).isEmpty());
      decks->attachPage(nullptr, nullptr);
    }
  }
}

// A page of one slide: its count, its extraction, its preview frame and a blue picture of it.
class OneSlidePage : public RecordingPage {
 public:
  void evaluate(const QString& script, std::function<void(const QVariant&)> done) override {
    scripts.append(script);
    if (!done) return;
    if (script.contains(QStringLiteral("__swissDeckCount()")))
      done(QVariant(1.0));
    else if (script.contains(QStringLiteral("__swissDeckExtract()")))
      done(QStringLiteral(
          R"j({"elements":[{"type":"text","x":80,"y":80,"w":600,"h":90,"text":"季度汇报"}],"bg":"rgb(255, 255, 255)","extra":1})j"));
    else if (script.contains(QStringLiteral(".preview-pane iframe")))
      done(QStringLiteral(R"j({"x":10,"y":20,"w":640,"h":360})j"));
    else
      done(QVariant());
  }
  QImage snapshot(const QRectF& rect) override {
    QImage picture(rect.size().toSize(), QImage::Format_RGB32);
    picture.fill(QColor(0, 47, 167));
    return picture;
  }
};

TEST_F(DeckExportTest, APowerPointExportOfAnEarlierAccountIsNotSaved) {
  OneSlidePage one;
  decks->attachPage(&one, &one);
  decks->engineLoaded();
  const QString downloads = temporaryHome() + QStringLiteral("/Downloads");
  fake.on("POST", QStringLiteral("/api/native/ppt/export_pptx"),
          FakeReply::raw(200, "PK built").withDelay(std::chrono::milliseconds(800)));
  send("first", "export_pptx", {{"name", "季度汇报"}});
  ASSERT_TRUE(waitUntil([&] { return !one.answer("first").isEmpty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(one.answer("first").value("ok"), true);
  const QJsonArray deck = fake.requests().last().json().value("deck").toArray();
  ASSERT_EQ(deck.size(), 1);
  EXPECT_EQ(deck.at(0).toObject().keys(), (QStringList{"bg", "bgImage", "elements"}));
  EXPECT_EQ(deck.at(0)["elements"].toArray().size(), 1);
  const QImage sent = QImage::fromData(
      QByteArray::fromBase64(deck.at(0)["bgImage"]
                                 .toString()
                                 .mid(QStringLiteral("data:image/jpeg;base64,").size())
                                 .toLatin1()));
  EXPECT_EQ(sent.width(), 1920);
  EXPECT_EQ(desktop.revealed, QStringList{downloads + QStringLiteral("/季度汇报.pptx")});

  // The account changes while the service builds the file: nothing is saved.
  send("second", "export_pptx", {{"name", "季度汇报"}});
  ASSERT_TRUE(fake.waitForRequests(fake.requests().size() + 1, std::chrono::seconds(10)));
  config->setUserUnionId(QStringLiteral("union-2"));
  ASSERT_TRUE(waitUntil([&] { return !one.answer("second").isEmpty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(one.answer("second").value("ok"), false);
  EXPECT_EQ(desktop.revealed.size(), 1);
  EXPECT_EQ(QDir(downloads).entryList(QDir::Files).size(), 1);
}

}  // namespace
