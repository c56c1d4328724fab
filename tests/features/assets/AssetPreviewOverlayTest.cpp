// The preview overlay over a stand-in library page: shown only with an item, the ways out
// (Escape, the backdrop, the close button) that also cancel a running download, the browser and
// link buttons only for items with a web address, the zoomable image's rules, and, with
// VELTO_SCREENSHOT_DIR set, the overlay's states in light and dark.
#include "AssetLibraryBed.h"
#include "features/assets/AssetPreview.h"
#include "features/assets/AssetPreviewOverlay.h"
#include "features/assets/ZoomableImage.h"
#include "features/preview/QuickLookPreview.h"
#include "support/OutsideMarkup.h"
#include "support/ScreenshotSettle.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QMediaPlayer>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace std::chrono_literals;
using Case = AssetPreviewContent::Case;

QByteArray posterBytes(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(230, 120, 60));
  for (int y = 0; y < height; y += 20)
    for (int x = 0; x < width; ++x) image.setPixelColor(x, y, QColor(40, 60, 160));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class AssetPreviewOverlayTest : public AssetLibraryBed {
 protected:
  void SetUp() override {
    AssetLibraryBed::SetUp();
    ASSERT_TRUE(temporary.isValid());
    preview = std::make_unique<AssetPreview>(
        network, temporary.path(),
        [](const QUrl&, QObject* parent) { return new QMediaPlayer(parent); });
    window = std::make_unique<QWidget>();
    window->resize(900, 600);
    page = new QLabel(QStringLiteral("资料库"), window.get());
    page->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    page->setGeometry(0, 0, 900, 600);
    overlay = new AssetPreviewOverlay(
        *preview, *service, ThemeManager::shared(),
        [](const QString& path, QWidget* parent) {
          auto* view = new QuickLookPreview(ThemeManager::shared(), parent);
          view->setPath(path);
          return view;
        },
        window.get());
    overlay->setGeometry(0, 0, 900, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  AssetItem item(const QString& kind, const QString& path, const QString& title = "城市海报") {
    AssetItem made;
    made.kind = kind;
    made.refId = "r-" + title;
    made.title = title;
    made.outputUrl = path.startsWith('/') ? fake.baseURL() + path : path;
    return made;
  }
  QStringList shownButtons() const {
    QApplication::processEvents();
    QStringList texts;
    for (KitButton* button : overlay->findChildren<KitButton*>())
      if (button->isVisibleTo(overlay) && !button->text().isEmpty()) {
        // A button of a page that is not shown does not count.
        QWidget* ancestor = button;
        bool shown = true;
        while (ancestor && ancestor != overlay) {
          shown = shown && ancestor->isVisibleTo(overlay);
          ancestor = ancestor->parentWidget();
        }
        if (shown && button->isVisible()) texts << button->text();
      }
    texts.sort();
    return texts;
  }
  void shoot(const QString& name) {
    const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    for (const bool dark : {false, true}) {
      ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
      settleForScreenshot(*window);
      EXPECT_TRUE(window->grab().save(QDir(dir).filePath(
          QStringLiteral("assets-preview-%1-%2.png").arg(name, dark ? "dark" : "light"))));
    }
    ThemeManager::shared().setThemeMode(ThemeMode::light);
  }

  QTemporaryDir temporary;
  std::unique_ptr<AssetPreview> preview;
  std::unique_ptr<QWidget> window;
  QLabel* page = nullptr;
  AssetPreviewOverlay* overlay = nullptr;
};

TEST_F(AssetPreviewOverlayTest, TheTitleIsShownAsTextNeverAsMarkup) {
  fake.on("GET", "/f/slow.bin", FakeReply::raw(200, "data").withDelay(500ms));
  preview->load(item("file", "/f/slow.bin", OutsideMarkup::sample()));
  QApplication::processEvents();
  ASSERT_TRUE(overlay->isVisible());
  int shown = 0;
  EXPECT_EQ(OutsideMarkup::richLabels(*overlay, &shown), QStringList());
  EXPECT_GE(shown, 1);
  preview->close();
}

TEST_F(AssetPreviewOverlayTest, ItShowsOnlyWithAnItemAndEveryWayOutClosesAndCancels) {
  EXPECT_FALSE(overlay->isVisible());
  fake.on("GET", "/f/big.bin", FakeReply::raw(200, "data").withDelay(500ms));
  const std::function<void()> waysOut[] = {
      [&] { QTest::keyClick(overlay, Qt::Key_Escape); },
      [&] { QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(30, 30)); },
      [&] {
        for (KitButton* button : overlay->findChildren<KitButton*>())
          if (button->toolTip() == "关闭（Esc）") QTest::mouseClick(button, Qt::LeftButton);
      },
  };
  for (const auto& wayOut : waysOut) {
    preview->load(item("file", "/f/big.bin", "big.bin"));
    QApplication::processEvents();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->shownPage(), "loading");
    // Clicks on the bar do not reach the backdrop.
    for (QLabel* label : overlay->findChildren<QLabel*>())
      if (label->text() == "big.bin") QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(preview->item().has_value());
    wayOut();
    EXPECT_FALSE(preview->item().has_value());
    EXPECT_FALSE(overlay->isVisible());
    ASSERT_TRUE(waitUntil([&] {
      return network.findChildren<QNetworkReply*>().isEmpty();
    }));  // its end or cut-off handled
    EXPECT_EQ(preview->content().which, Case::idle);
    EXPECT_TRUE(preview->downloadFolders().isEmpty());
  }
}

TEST_F(AssetPreviewOverlayTest, BrowserAndLinkButtonsShowOnlyForItemsWithAWebAddress) {
  fake.on("GET", "/f/gone.png", FakeReply::raw(404, "no"));
  preview->load(item("image", "/f/gone.png"));
  ASSERT_TRUE(waitUntil([&] { return overlay->shownPage() == "failed"; }));
  EXPECT_EQ(shownButtons(), (QStringList{"在浏览器打开", "在浏览器打开", "复制链接"}));
  preview->load(item("ppt", "https://h/p.pptx"));
  ASSERT_TRUE(waitUntil([&] { return overlay->shownPage() == "failed"; }));
  EXPECT_EQ(shownButtons(), QStringList{});
}

TEST(ZoomableImageTest, FitPinchDragAndDoubleClickFollowTheirRules) {
  struct Fit {
    QSizeF image;
    QSizeF shown;
  };
  const Fit fits[] = {{{4000, 3000}, {800, 600}},
                      {{200, 100}, {200, 100}},
                      {{1600, 300}, {800, 150}},
                      {{0, 0}, {800, 600}}};
  for (const Fit& fit : fits)
    EXPECT_EQ(ZoomableImage::fittedSize({800, 600}, fit.image), fit.shown);

  ZoomableImage view;
  view.resize(800, 600);
  view.pinchChanged(20);
  EXPECT_EQ(view.scale(), 8);
  view.pinchEnded();
  view.pinchChanged(0.05);
  EXPECT_EQ(view.scale(), 1);
  view.pinchEnded();
  EXPECT_EQ(view.offset(), QPointF());

  view.dragChanged({30, 40});
  view.dragEnded();
  EXPECT_EQ(view.offset(), QPointF());
  view.toggleZoom();
  EXPECT_EQ(view.scale(), 2);
  view.dragChanged({30, 40});
  view.dragEnded();
  view.dragChanged({10, 0});
  EXPECT_EQ(view.offset(), QPointF(40, 40));
  view.dragEnded();
  view.pinchChanged(1.5);
  view.pinchEnded();
  EXPECT_EQ(view.scale(), 3);
  view.toggleZoom();
  EXPECT_EQ(view.scale(), 1);
  EXPECT_EQ(view.offset(), QPointF());
  view.setImage(QImage(10, 10, QImage::Format_RGB32));
  EXPECT_EQ(view.scale(), 1);
}

TEST_F(AssetPreviewOverlayTest, ScreenshotsOfEachState) {
  fake.on("GET", "/f/slow.png", FakeReply::raw(200, posterBytes(4, 4)).withDelay(5s));
  fake.on("GET", "/f/poster.png", FakeReply::raw(200, posterBytes(640, 400), "image/png"));
  fake.on("GET", "/f/notes.txt",
          FakeReply::raw(200, "季度复盘\n\n一、目标完成情况\n二、下季度计划\n"));
  fake.on("GET", "/f/gone.png", FakeReply::raw(404, "no"));

  preview->load(item("image", "/f/slow.png"));
  EXPECT_EQ(overlay->shownPage(), "loading");
  shoot("loading");

  preview->load(item("image", "/f/poster.png"));
  ASSERT_TRUE(waitUntil([&] { return overlay->shownPage() == "image"; }));
  shoot("image");

  preview->load(item("video", "/f/clip.mp4", "产品演示.mp4"));
  EXPECT_EQ(overlay->shownPage(), "stream");
  shoot("video");

  preview->load(item("file", "/f/notes.txt", "季度复盘.txt"));
  ASSERT_TRUE(waitUntil([&] { return overlay->shownPage() == "file"; }));
  auto* quickLook = overlay->findChild<QuickLookPreview*>();
  ASSERT_NE(quickLook, nullptr);
  EXPECT_EQ(quickLook->shown(), QuickLookPreview::Shown::text);
  shoot("file");

  preview->load(item("image", "/f/gone.png"));
  ASSERT_TRUE(waitUntil([&] { return overlay->shownPage() == "failed"; }));
  shoot("error");
}

}  // namespace
