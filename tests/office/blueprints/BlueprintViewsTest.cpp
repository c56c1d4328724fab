// The blueprint views on real widgets and web views: the chat column, the gallery with its
// exports into the temporary HOME's Downloads, the full-size viewer, the image version sheet
// and the history pane; pictures in light and dark when VELTO_SCREENSHOT_DIR is set.
#include "BlueprintRig.h"

#include "chat/composer/PasteAwareTextView.h"
#include "office/blueprints/BlueprintChatView.h"
#include "office/blueprints/BlueprintGalleryView.h"
#include "office/blueprints/BlueprintImageVersionSheet.h"
#include "office/blueprints/BlueprintPageView.h"
#include "office/blueprints/BlueprintPageViews.h"
#include "office/blueprints/BlueprintSessionListView.h"
#include "office/blueprints/BlueprintWebPages.h"
#include "support/ScreenshotSettle.h"
#include "ui/KitSymbolButton.h"
#include "ui/PaneGlide.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPdfDocument>
#include <QPropertyAnimation>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

using namespace std::chrono_literals;

class BlueprintViewsTest : public ::testing::Test, public BlueprintRig {
 protected:
  // The blueprint page alone in a window of 1200 × 720, shown.
  BlueprintPageView* showPageView() {
    window = std::make_unique<QWidget>();
    window->resize(1200, 720);
    auto* row = new QHBoxLayout(window.get());
    row->setContentsMargins(0, 0, 0, 0);
    auto* page = new BlueprintPageView(
        *service, *store,
        BlueprintChatView::Environment{.settings = *settings,
                                       .pickImageFile = [](QWidget*) { return QString(); }},
        BlueprintGalleryView::Environment{.downloadsFolder = [this] { return downloads; }},
        window.get());
    row->addWidget(page);
    window->show();
    return page;
  }
  void SetUp() override {
    ASSERT_TRUE(startBlueprints());
    setTheme(false);
    downloads = temporaryHome() + QStringLiteral("/Downloads");
    QDir().mkpath(downloads);
  }
  void TearDown() override {
    window.reset();
    setTheme(false);
  }
  static void setTheme(bool dark) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
  }
  void shoot(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    for (const bool dark : {false, true}) {
      setTheme(dark);
      settleForScreenshot(widget);
      EXPECT_TRUE(widget.grab().save(QDir(dir).filePath(QStringLiteral("blueprints-") + name +
                                                        (dark ? "-dark.png" : "-light.png"))));
    }
    setTheme(false);
  }
  BlueprintGalleryView* makeGallery(QSize size = {900, 620}) {
    window = std::make_unique<QWidget>();
    window->resize(size);
    auto* row = new QHBoxLayout(window.get());
    row->setContentsMargins(0, 0, 0, 0);
    auto* gallery = new BlueprintGalleryView(
        *service,
        BlueprintGalleryView::Environment{
            .downloadsFolder = [this] { return downloads; },
            .savePath =
                [this](QWidget*, const QString& name) {
                  proposed = name;
                  return savedTo;
                },
            .reveal = [this](const QString& path) { revealed.append(path); },
            .schedule =
                [this](std::chrono::milliseconds delay, QObject* context,
                       std::function<void()> step) {
                  scheduled.append({delay, QPointer<QObject>(context), std::move(step)});
                },
            .loadDeadline = 10s},
        window.get());
    row->addWidget(gallery);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return gallery;
  }
  // One page view filling a window of `size`, shown; `loaded` tells whether its last load ended
  // well.
  BlueprintMiniWebView* showMiniWebView(QSize size, bool& loaded) {
    window = std::make_unique<QWidget>();
    window->resize(size);
    auto* view = new BlueprintMiniWebView(window.get());
    view->resize(size);
    window->show();
    QObject::connect(view, &QWebEngineView::loadFinished, view,
                     [&loaded](bool ok) { loaded = ok; });
    return view;
  }
  // Runs the scheduled clearings, as the clock reaching them would.
  void runScheduled() {
    for (auto& [delay, context, step] : std::exchange(scheduled, {}))
      if (context) step();
  }
  static QString fixture(const QString& title, const QString& colour) {
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"zh\"><head><style>:root{--bg:%2}*{margin:0;"
               "padding:0;box-sizing:border-box}body{width:1280px;height:720px;overflow:"
               "hidden;background:var(--bg);color:#F1F5F9;font-family:sans-serif}h1{font-"
               "size:72px;font-weight:900;padding:96px 64px 24px}p{font-size:22px;padding:"
               "0 64px;color:#94A3B8}.cards{display:grid;grid-template-columns:repeat(3,1fr);"
               "gap:20px;padding:48px 64px}.card{background:rgba(255,255,255,.07);border:1px "
               "solid rgba(255,255,255,.1);border-radius:12px;height:180px;padding:28px;font-"
               "size:20px}</style></head><body><h1>%1</h1><p>年度数据概览 · 2026</p><div "
               "class=\"cards\"><div class=\"card\">增长 38%</div><div class=\"card\">用户 "
               "1.2 亿</div><div class=\"card\">效率提升</div></div></body></html>")
        .arg(title, colour);
  }

  std::unique_ptr<QWidget> window;
  QString downloads;
  QString savedTo;
  QString proposed;
  QStringList revealed;
  // The gallery's pages exported as the one PDF of the Downloads folder, opened into `pdf`.
  void exportOnePDF(BlueprintGalleryView& gallery, QPdfDocument& pdf) {
    gallery.pdfButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !gallery.isExportingPDF(); }, 60s));
    const QStringList pdfs = QDir(downloads).entryList({"Blueprint_*.pdf"}, QDir::Files);
    ASSERT_EQ(pdfs.size(), 1);
    ASSERT_EQ(pdf.load(downloads + u'/' + pdfs.first()), QPdfDocument::Error::None);
  }
  struct Scheduled {
    std::chrono::milliseconds delay;
    QPointer<QObject> context;
    std::function<void()> step;
  };
  QList<Scheduled> scheduled;
};

TEST_F(BlueprintViewsTest, PNGAndPDFExportsWriteEveryPageAndNeverReplaceAnEarlierOne) {
  BlueprintGalleryView* gallery = makeGallery();
  service->setHtmlPages({fixture("科技全景", "#060D1F"), fixture("增长战略", "#051A0F"),
                         fixture("品牌规划", "#0F0A1E")});
  ASSERT_EQ(gallery->cards().size(), 3);

  const qint64 before = QDateTime::currentSecsSinceEpoch();
  gallery->pngButton()->click();
  EXPECT_EQ(gallery->barMessage(), QStringLiteral("⏳ 正在截图..."));
  ASSERT_TRUE(waitUntil([&] { return gallery->barMessage().startsWith(QStringLiteral("✓")); }, 60s))
      << gallery->barMessage().toStdString();
  EXPECT_EQ(gallery->barMessage(), QStringLiteral("✓ 3 张已保存"));
  const QStringList folders = QDir(downloads).entryList({"Blueprint_*"}, QDir::Dirs);
  ASSERT_EQ(folders.size(), 1);
  const qint64 stamp = folders.first().mid(10).toLongLong();
  EXPECT_GE(stamp, before);
  const QDir folder(downloads + u'/' + folders.first());
  EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name),
            (QStringList{"page_01.png", "page_02.png", "page_03.png"}));
  EXPECT_GE(QImage(folder.filePath("page_01.png")).width(), 1280);
  EXPECT_EQ(revealed.value(0), folder.path());

  gallery->pdfButton()->click();
  EXPECT_TRUE(gallery->isExportingPDF());
  EXPECT_FALSE(gallery->imageButton()->isEnabled());
  EXPECT_FALSE(gallery->pngButton()->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !gallery->isExportingPDF(); }, 60s));
  EXPECT_EQ(gallery->barMessage(), QStringLiteral("✓ PDF 已保存到下载文件夹"));
  const QStringList pdfs = QDir(downloads).entryList({"Blueprint_*.pdf"}, QDir::Files);
  ASSERT_EQ(pdfs.size(), 1);
  QPdfDocument pdf;
  ASSERT_EQ(pdf.load(downloads + u'/' + pdfs.first()), QPdfDocument::Error::None);
  ASSERT_EQ(pdf.pageCount(), 3);
  for (int page = 0; page < 3; ++page) {
    EXPECT_NEAR(pdf.pagePointSize(page).width(), 1280, 1) << page;
    EXPECT_NEAR(pdf.pagePointSize(page).height(), 720, 1) << page;
  }

  // Texts clear three seconds after the newest one, by the injected clock.
  ASSERT_FALSE(scheduled.isEmpty());
  EXPECT_EQ(scheduled.last().delay, 3s);
  runScheduled();
  EXPECT_EQ(gallery->barMessage(), QString());

  // A second PDF within the same second does not replace the first.
  gallery->pdfButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !gallery->isExportingPDF(); }, 60s));
  EXPECT_EQ(QDir(downloads).entryList({"Blueprint_*.pdf"}, QDir::Files).size(), 2);
}

// On the blueprint page the gallery appears with the first page: the one page fills the room the
// gallery is given then, not the size the gallery had while it was hidden.
TEST_F(BlueprintViewsTest, TheOnePageOfTheBlueprintPageFillsItsGallery) {
  BlueprintPageView* page = showPageView();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  service->setHtmlPages({fixture("AI 大模型技术全景", "#060D1F")});
  QWidget* one = page->findChild<BlueprintGalleryView*>()->singlePage();
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(waitUntil([&] { return one->width() >= 600; }))
      << one->width() << "×" << one->height();
  shoot(*window, "page-one");
}

// The gallery slides in as the first page comes (0.25 seconds, easing out) and the history pane
// as it is toggled (0.2 seconds); both settle at their widths beside the narrow chat.
TEST_F(BlueprintViewsTest, TheGalleryAndTheHistorySlideInAndSettle) {
  BlueprintPageView* page = showPageView();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_TRUE(page->gallery()->isHidden());
  EXPECT_TRUE(page->history()->isHidden());
  const auto glide = [](QWidget* pane) {
    return pane->findChild<QPropertyAnimation*>(PaneGlide::kGlideName, Qt::FindDirectChildrenOnly);
  };

  service->setHtmlPages({fixture("AI 大模型技术全景", "#060D1F")});
  QPropertyAnimation* coming = glide(page->gallery());
  ASSERT_TRUE(coming);
  EXPECT_EQ(coming->duration(), 250);
  EXPECT_EQ(coming->easingCurve().type(), QEasingCurve::OutCubic);
  EXPECT_EQ(coming->startValue().toInt(), 0);
  EXPECT_TRUE(waitUntil([&] {
    return !glide(page->gallery()) && !glide(page->chat()) && page->chat()->width() == 220 &&
           page->gallery()->width() > 900;
  })) << page->chat()->width()
      << " " << page->gallery()->width();

  page->chat()->setShowHistory(true);
  QPropertyAnimation* history = glide(page->history());
  ASSERT_TRUE(history);
  EXPECT_EQ(history->duration(), 200);
  EXPECT_TRUE(waitUntil([&] { return !glide(page->history()) && page->history()->width() == 200; }))
      << page->history()->width();
  page->chat()->setShowHistory(false);
  EXPECT_TRUE(waitUntil([&] { return page->history()->isHidden(); }));
}

// The pointer over a card eases its veil and border in over 0.15 seconds, and out again when it
// leaves.
TEST_F(BlueprintViewsTest, ACardsHoverEasesInAndOut) {
  window = std::make_unique<QWidget>();
  window->resize(400, 260);
  auto* card = new BlueprintPageCard(fixture("AI 大模型技术全景", "#060D1F"), 0, 1, window.get());
  card->setGeometry(20, 20, 320, 180);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QWidget* veil = card->findChild<QWidget*>(QStringLiteral("cardVeil"));
  ASSERT_TRUE(veil);
  EXPECT_TRUE(veil->isHidden());

  QEnterEvent enter(QPointF(10, 10), QPointF(30, 30), QPointF(30, 30));
  QApplication::sendEvent(card, &enter);
  EXPECT_TRUE(card->isHovered());
  auto* glide = card->findChild<QPropertyAnimation*>(QStringLiteral("hoverGlide"));
  ASSERT_TRUE(glide);
  EXPECT_EQ(glide->duration(), 150);
  EXPECT_EQ(glide->easingCurve().type(), QEasingCurve::OutCubic);
  EXPECT_LT(card->hoverLevel(), 1);
  EXPECT_TRUE(waitUntil([&] { return card->hoverLevel() == 1 && veil->isVisible(); }));

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(card, &leave);
  EXPECT_FALSE(card->isHovered());
  EXPECT_TRUE(waitUntil([&] { return card->hoverLevel() == 0 && veil->isHidden(); }));
}

// The page inside a card is cut to the card's rounded corners: a black page leaves the corners
// the card's own colour.
TEST_F(BlueprintViewsTest, ACardsPageHasTheCardsRoundedCorners) {
  window = std::make_unique<QWidget>();
  window->resize(400, 260);
  auto* card = new BlueprintPageCard(
      QStringLiteral("<!DOCTYPE html><html><body style=\"margin:0;background:#000\"></body>"
                     "</html>"),
      0, 1, window.get());
  card->setGeometry(20, 20, 320, 180);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  card->setLive(true);
  auto* page = card->findChild<BlueprintMiniWebView*>();
  ASSERT_TRUE(page);
  bool loaded = false;
  QObject::connect(page, &QWebEngineView::loadFinished, page, [&loaded](bool ok) { loaded = ok; });
  ASSERT_TRUE(waitUntil([&] { return loaded; }, 60s));
  QImage shot;
  // The engine hands its frame over a little after the load.
  ASSERT_TRUE(waitUntil(
      [&] {
        settleForScreenshot(*card);
        shot = card->grab().toImage();
        return qGray(shot.pixel(160, 90)) < 30;
      },
      20s));
  const QRect inner = card->rect().adjusted(1, 1, -1, -1);
  for (const QPoint corner :
       {inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight()})
    EXPECT_GT(qGray(shot.pixel(corner)), 150) << corner.x() << "," << corner.y();
  // Inside the rounding the page shows.
  for (const QPoint inside : {QPoint(9, 9), QPoint(310, 170)})
    EXPECT_LT(qGray(shot.pixel(inside)), 30) << inside.x() << "," << inside.y();
  shoot(*card, QStringLiteral("card-corners"));
}

// The PDF sheet is the canvas at full size: a black canvas on a white page reaches every corner.
TEST_F(BlueprintViewsTest, ThePDFPageIsTheWholeCanvas) {
  BlueprintGalleryView* gallery = makeGallery();
  service->setHtmlPages({QStringLiteral(
      "<!DOCTYPE html><html style=\"background:#fff\"><body style=\"margin:0;width:1280px;"
      "height:720px;background:#000\"></body></html>")});
  QPdfDocument pdf;
  ASSERT_NO_FATAL_FAILURE(exportOnePDF(*gallery, pdf));
  ASSERT_EQ(pdf.pageCount(), 1);
  EXPECT_NEAR(pdf.pagePointSize(0).width(), 1280, 1);
  const QImage page = pdf.render(0, QSize(1280, 720));
  for (const QPoint corner : {QPoint(8, 8), QPoint(1271, 8), QPoint(8, 711), QPoint(1271, 711)})
    EXPECT_LT(qGray(page.pixel(corner)), 40) << corner.x() << "," << corner.y();
}

// A page a little taller than its canvas (a heading's margin pushing the body down) still
// prints on one sheet: three such pages make a three-page PDF, each sheet with its own page.
TEST_F(BlueprintViewsTest, APageTallerThanItsCanvasPrintsOnOneSheet) {
  BlueprintGalleryView* gallery = makeGallery();
  QStringList pages;
  for (const char* title : {"Alpha", "Beta", "Gamma"})
    pages << QStringLiteral(
                 "<!DOCTYPE html><html><body style=\"width:1280px;height:720px\">"
                 "<h1>%1</h1></body></html>")
                 .arg(QLatin1String(title));
  service->setHtmlPages(pages);
  QPdfDocument pdf;
  ASSERT_NO_FATAL_FAILURE(exportOnePDF(*gallery, pdf));
  ASSERT_EQ(pdf.pageCount(), 3);
  for (int page = 0; page < 3; ++page)
    EXPECT_TRUE(
        pdf.getAllText(page).text().contains(QStringList{"Alpha", "Beta", "Gamma"}.at(page)))
        << page << ": " << pdf.getAllText(page).text().toStdString();
}

TEST_F(BlueprintViewsTest, APageThatDoesNotLoadInTimeIsLeftOutOfBothExports) {
  BlueprintGalleryView* gallery = makeGallery();
  // The style sheet never comes while the test runs (the service wakes it at shutdown), so both
  // exports meet the page's load deadline whatever the machine's speed.
  fake.on("GET", QStringLiteral("/slow.css"),
          FakeReply::raw(200, "body{}", "text/css").withDelay(10min));
  const QString hanging =
      QStringLiteral("<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"") +
      fake.baseURL() + QStringLiteral("/slow.css\"></head><body>慢</body></html>");
  service->setHtmlPages({fixture("一", "#0D1117"), hanging, fixture("三", "#F0F4FF")});
  gallery->pngButton()->click();
  ASSERT_TRUE(waitUntil([&] { return gallery->barMessage().startsWith(QStringLiteral("✓")); }, 60s))
      << gallery->barMessage().toStdString();
  EXPECT_EQ(gallery->barMessage(), QStringLiteral("✓ 2 张已保存"));
  const QStringList folders = QDir(downloads).entryList({"Blueprint_*"}, QDir::Dirs);
  ASSERT_EQ(folders.size(), 1);
  EXPECT_EQ(QDir(downloads + u'/' + folders.first()).entryList(QDir::Files, QDir::Name),
            (QStringList{"page_01.png", "page_02.png"}));
  gallery->pdfButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !gallery->isExportingPDF(); }, 60s));
  EXPECT_EQ(gallery->barMessage(), QStringLiteral("✓ PDF 已保存到下载文件夹"));
  const QStringList pdfs = QDir(downloads).entryList({"Blueprint_*.pdf"}, QDir::Files);
  ASSERT_EQ(pdfs.size(), 1);
  QPdfDocument pdf;
  ASSERT_EQ(pdf.load(downloads + u'/' + pdfs.first()), QPdfDocument::Error::None);
  EXPECT_EQ(pdf.pageCount(), 2);
}

TEST_F(BlueprintViewsTest, TheGalleryShowsOneOrTwoPagesTheViewerAndTheSheet) {
  BlueprintGalleryView* gallery = makeGallery({980, 640});
  shoot(*window, "gallery-empty");
  service->setHtmlPages({fixture("AI 大模型技术全景", "#060D1F")});
  EXPECT_TRUE(gallery->cards().isEmpty());
  shoot(*window, "gallery-one");

  service->setHtmlPages({fixture("品牌战略规划", "#0F0A1E"), fixture("年度数据报告", "#0D1117")});
  ASSERT_EQ(gallery->cards().size(), 2);
  ASSERT_TRUE(waitUntil([&] { return gallery->cards().at(1)->isLive(); }));
  shoot(*window, "gallery-two");

  window->resize(1440, 900);
  QTest::mouseClick(gallery->cards().at(1), Qt::LeftButton);
  ASSERT_EQ(gallery->fullscreenIndex(), 1);
  EXPECT_EQ(gallery->viewer()->pageLabel(), QStringLiteral("第 2 / 2 页"));
  EXPECT_FALSE(gallery->viewer()->nextButton()->isEnabled());
  EXPECT_TRUE(gallery->viewer()->prevButton()->isEnabled());
  shoot(*window, "viewer");
  gallery->viewer()->prevButton()->click();
  EXPECT_EQ(gallery->fullscreenIndex(), 0);
  EXPECT_FALSE(gallery->viewer()->prevButton()->isEnabled());
  QTest::mouseClick(gallery->viewer(), Qt::LeftButton, {},
                    QPoint(gallery->viewer()->width() / 2, 4));
  EXPECT_EQ(gallery->fullscreenIndex(), std::nullopt);

  // The image version: a refusal stands in the bar; a result opens the sheet; closing clears it.
  service->generateImageVersion();
  EXPECT_EQ(gallery->barMessage(), QStringLiteral("请先生成蓝图内容"));
  // A poster with a title band and three blocks, as the image generation returns them.
  QImage poster(1600, 900, QImage::Format_RGB32);
  {
    QPainter painter(&poster);
    QLinearGradient sky(0, 0, 1600, 900);
    sky.setColorAt(0, QColor("#0F0A1E"));
    sky.setColorAt(1, QColor("#1E1B4B"));
    painter.fillRect(poster.rect(), sky);
    painter.setPen(QColor("#FAF5FF"));
    QFont title = painter.font();
    title.setPixelSize(96);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(120, 120, 1360, 160), Qt::AlignLeft | Qt::AlignVCenter, "品牌战略规划");
    for (int i = 0; i < 3; ++i)
      painter.fillRect(QRect(120 + i * 460, 420, 420, 320), QColor(139, 92, 246, 60 + i * 40));
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  poster.save(&buffer, "PNG");
  service->setImageVersion(
      BlueprintImageVersion{QUuid::createUuid(), "image/png", std::nullopt, bytes});
  ASSERT_TRUE(gallery->sheet());
  EXPECT_EQ(gallery->sheet()->previewState(), QStringLiteral("image"));
  savedTo = temporaryHome() + QStringLiteral("/poster.png");
  gallery->sheet()->saveImage();
  EXPECT_EQ(proposed, QStringLiteral("blueprint-image.png"));
  EXPECT_EQ(gallery->sheet()->saveMessage(), QStringLiteral("✓ 已保存"));
  QFile saved(savedTo);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), bytes);
  shoot(*gallery->sheet(), "sheet");
  gallery->sheet()->reject();
  EXPECT_EQ(service->imageVersion(), std::nullopt);
  EXPECT_EQ(BlueprintImageVersionSheet::fileExtension("image/webp"), "webp");
  EXPECT_EQ(BlueprintImageVersionSheet::fileExtension("IMAGE/PNG"), "jpg");
}

// A save that downloads the image still writes and reveals its file when the sheet is closed
// and gone before the download ends.
TEST_F(BlueprintViewsTest, ASavesDownloadOutlivesItsSheet) {
  BlueprintGalleryView* gallery = makeGallery();
  const QByteArray bytes = "GIF89a-poster";
  fake.on("GET", QStringLiteral("/poster.gif"),
          FakeReply::raw(200, bytes, "image/gif").withDelay(800ms));
  service->setHtmlPages({fixture("一", "#0D1117")});
  service->setImageVersion(BlueprintImageVersion{
      QUuid::createUuid(), "image/gif", QUrl(fake.baseURL() + "/poster.gif"), std::nullopt});
  ASSERT_TRUE(gallery->sheet());
  savedTo = temporaryHome() + QStringLiteral("/poster-late.gif");
  gallery->sheet()->saveImage();
  ASSERT_TRUE(waitUntil([&] {
    for (const RecordedRequest& request : fake.requests())
      if (request.path == "/poster.gif") return true;
    return false;
  }));
  // Closed, and gone as a new version or the gallery's end takes it.
  service->setImageVersion(std::nullopt);
  delete gallery->sheet();
  ASSERT_TRUE(waitUntil([&] { return revealed.contains(savedTo); }, 10s));
  QFile saved(savedTo);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), bytes);
}

TEST_F(BlueprintViewsTest, TheChatColumnSendsAttachesAndOffersGeneration) {
  window = std::make_unique<QWidget>();
  window->resize(1000, 680);
  auto* row = new QHBoxLayout(window.get());
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* chat = new BlueprintChatView(
      *service,
      BlueprintChatView::Environment{.settings = *settings,
                                     .pickImageFile = [](QWidget*) { return QString(); }},
      window.get());
  row->addWidget(chat, 1);
  auto* history = new BlueprintSessionListView(*store, *service, window.get());
  row->addWidget(history);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_TRUE(chat->emptyState()->isVisible());
  EXPECT_TRUE(history->showsEmptyState());
  shoot(*window, "chat-empty");

  // An example chip replaces the text and sends nothing; spaces alone do not send.
  chat->setInputText(QStringLiteral("   "));
  EXPECT_FALSE(chat->canSend());
  chat->submitInput();
  EXPECT_TRUE(service->messages().isEmpty());
  chat->setInputText(QStringLiteral("旧的"));
  chat->setInputText(BlueprintChatView::examples.at(2));
  EXPECT_EQ(chat->inputText(), QStringLiteral("年度数据报告概览"));
  EXPECT_TRUE(service->messages().isEmpty());

  // A picture file dropped on the editor is not attached (pasting or the button attach one).
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  const QString dropped = downloads + QStringLiteral("/拖入.png");
  ASSERT_TRUE(picture.save(dropped));
  QMimeData drop;
  drop.setUrls({QUrl::fromLocalFile(dropped)});
  auto* editor = chat->findChild<PasteAwareTextView*>();
  ASSERT_TRUE(editor);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &drop, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(editor->viewport(), &enter);
  QDragMoveEvent move(QPoint(10, 10), Qt::CopyAction, &drop, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(editor->viewport(), &move);
  QDropEvent event(QPointF(10, 10), Qt::CopyAction, &drop, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(editor->viewport(), &event);
  EXPECT_FALSE(chat->attachmentChip()->isVisible());

  // A pasted picture alone sends the picture prompt.
  chat->setInputText({});
  chat->attachPastedImage(picture);
  EXPECT_TRUE(chat->attachmentChip()->isVisible());
  EXPECT_EQ(chat->attachmentName()->text(), QStringLiteral("粘贴的图片"));
  answerModel({chunk(wrapped(fixture("图片蓝图", "#060D1F"), 1))});
  chat->submitInput();
  EXPECT_EQ(service->messages().first().text, QStringLiteral("请根据这张图片生成可视化蓝图"));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(chat->bubbles().last()->shownText(),
            QStringLiteral("✅ 蓝图已生成（1 页），请在右侧查看和下载。"));
  EXPECT_EQ(history->rows().size(), 1);

  // "新建" empties the chat; a planning answer offers "生成蓝图".
  chat->newButton()->click();
  EXPECT_TRUE(chat->emptyState()->isVisible());
  answerModel({chunk("明白：年度数据报告。"), chunk("这份蓝图主要给谁看？")});
  chat->setInputText(QStringLiteral("做一份年度数据报告"));
  chat->sendButton()->click();
  EXPECT_TRUE(service->isBusy());
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(chat->showsGenerateButton());
  EXPECT_TRUE(chat->generateButton()->isVisible());
  EXPECT_EQ(chat->bubbles().size(), 2);
  chat->setInputText(QStringLiteral("面向管理层"));
  shoot(*window, "chat");

  // The history toggle is kept.
  EXPECT_FALSE(chat->showHistory());
  chat->setShowHistory(true);
  EXPECT_TRUE(settings->value(QStringLiteral("bpHistoryVisible")).toBool());
}

TEST_F(BlueprintViewsTest, APageRunsNoScriptAndOnlyANewPageOrAZoomBelowTheFloorReloads) {
  bool loaded = false;
  BlueprintMiniWebView* view = showMiniWebView({640, 360}, loaded);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  view->showPage(QStringLiteral("<!DOCTYPE html><html><head><title>页</title></head><body>"
                                "<script>document.title='ran'</script></body></html>"),
                 0.5);
  ASSERT_TRUE(waitUntil([&] { return loaded; }, 60s));
  EXPECT_EQ(view->title(), QStringLiteral("页"));
  EXPECT_EQ(view->url().scheme(), QStringLiteral("velto-page"));
  EXPECT_EQ(view->url().host(), QStringLiteral("blueprint"));
  EXPECT_EQ(view->page()->webChannel(), nullptr);
  EXPECT_FALSE(view->page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
  EXPECT_FALSE(
      view->page()->settings()->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
  EXPECT_TRUE(view->page()->profile()->isOffTheRecord());
  EXPECT_EQ(view->loads(), 1);

  const QString html = view->url().toString();
  view->showPage(QStringLiteral("<!DOCTYPE html><html><head><title>页</title></head><body>"
                                "<script>document.title='ran'</script></body></html>"),
                 0.6);
  EXPECT_EQ(view->loads(), 1);
  EXPECT_NEAR(view->zoomFactor(), 0.6, 0.001);
  view->showPage(QStringLiteral("<!DOCTYPE html><html><head><title>页</title></head><body>"
                                "<script>document.title='ran'</script></body></html>"),
                 0.2);
  EXPECT_EQ(view->loads(), 2);
  EXPECT_NEAR(view->zoomFactor(), 1, 0.001);
  ASSERT_TRUE(waitUntil([&] { return view->url().toString() != html; }, 30s));
  EXPECT_TRUE(QString::fromUtf8(BlueprintWebPages::servedBody(view->url()))
                  .contains("<!DOCTYPE html><html><head><style>html{zoom:0.2000}</style><title>"));
  EXPECT_TRUE(BlueprintWebPages::servedBody(QUrl(html)).isEmpty());
  view->showPage(QStringLiteral("<html><body>新页</body></html>"), 0.2);
  EXPECT_EQ(view->loads(), 3);
}

// A resize that settles in steps each smaller than a pixel of the page still ends at the zoom of
// its last size, above the floor and below it.
TEST_F(BlueprintViewsTest, APagesZoomFollowsEveryStepOfAResize) {
  bool loaded = false;
  BlueprintMiniWebView* view = showMiniWebView({947, 533}, loaded);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const QString html = QStringLiteral("<html><body>页</body></html>");
  view->showPage(html, 0.73594);
  ASSERT_TRUE(waitUntil([&] { return loaded; }, 60s));
  for (const qreal step : {0.73906, 0.73984}) view->showPage(html, step);
  EXPECT_NEAR(view->zoomFactor(), 0.73984, 0.0001);
  EXPECT_EQ(view->loads(), 1);

  view->showPage(html, 0.2);
  view->showPage(html, 0.2008);
  EXPECT_EQ(view->loads(), 3);
  EXPECT_TRUE(waitUntil(
      [&] {
        return QString::fromUtf8(BlueprintWebPages::servedBody(view->url()))
            .contains("<style>html{zoom:0.2008}</style>");
      },
      10s));
}

// A card below the zoom floor keeps its page in standards mode: the zoom goes into the page's
// head, after its doctype, or into a head of its own when the page has none.
TEST_F(BlueprintViewsTest, APageZoomedBelowTheFloorStaysInStandardsMode) {
  bool loaded = false;
  BlueprintMiniWebView* view = showMiniWebView({320, 180}, loaded);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  for (const QString& page :
       {fixture("AI 大模型技术全景", "#060D1F"),
        QStringLiteral("<!-- 生成 -->\n<!doctype html><html lang=\"zh\"><body>页</body></html>"),
        QStringLiteral("<!DOCTYPE html><p>页</p>")}) {
    loaded = false;
    view->showPage(page, 0.125);
    ASSERT_TRUE(waitUntil([&] { return loaded; }, 60s));
    QVariant mode;
    // The page runs no script of its own; the app's world still reads its document.
    view->page()->runJavaScript(
        QStringLiteral("document.compatMode + '|' + getComputedStyle(document.documentElement)"
                       ".zoom + '|' + document.head.querySelectorAll('style').length"),
        QWebEngineScript::ApplicationWorld, [&mode](const QVariant& value) { mode = value; });
    ASSERT_TRUE(waitUntil([&] { return mode.isValid(); }));
    EXPECT_EQ(mode.toString().section(u'|', 0, 1).toStdString(), "CSS1Compat|0.125")
        << page.toStdString();
    EXPECT_GE(mode.toString().section(u'|', 2).toInt(), 1);
  }
}
