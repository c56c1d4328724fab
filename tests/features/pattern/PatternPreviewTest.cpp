// The preview pane and the export: the zoom buttons' steps and bounds, the fit of wide and
// narrow patterns, the tiling caption, the proposed file name, and the exported file written
// byte for byte through the save dialog into the temporary HOME.
#include "PatternRig.h"
#include "core/LoggedText.h"
#include "features/pattern/PatternCenterView.h"
#include "features/pattern/PatternExport.h"
#include "features/pattern/PatternPreviewView.h"
#include "features/pattern/PatternPreviewWebView.h"
#include "support/LogCapture.h"
#include "ui/KitSymbolButton.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace PatternFixtures;

// The web view's drawing as it shows on the screen.
QImage drawn(PatternPreviewView& preview) {
  return preview.webView()->grab().toImage();
}

// Whether the drawing's pixel at `at` is `colour`, give or take the edges' smoothing.
bool near(const QImage& image, QPoint at, QColor colour) {
  if (!image.rect().contains(at)) return false;
  const QColor seen = image.pixelColor(at);
  return std::abs(seen.red() - colour.red()) < 24 && std::abs(seen.green() - colour.green()) < 24 &&
         std::abs(seen.blue() - colour.blue()) < 24 && seen.alpha() > 200;
}

// Waits until the pattern is loaded and drawn, with `check` true of the drawing.
bool waitDrawn(PatternPreviewView& preview, const std::function<bool(const QImage&)>& check) {
  return waitUntil([&] { return check(drawn(preview)); }, 60s);
}

TEST(PatternPreviewTest, ZoomButtonsStepWithinTheirBoundsAndWidePatternsFitThePane) {
  PatternPreviewView preview(ThemeManager::shared());
  preview.resize(600, 500);
  preview.show();
  const struct {
    double from;
    void (PatternPreviewView::*press)();
    double to;
  } steps[] = {
      {0.35, &PatternPreviewView::zoomOut, 0.3}, {1.0, &PatternPreviewView::zoomOut, 0.8},
      {7.0, &PatternPreviewView::zoomIn, 8.0},   {1.0, &PatternPreviewView::zoomIn, 1.25},
      {10.0, &PatternPreviewView::zoomIn, 8.0},  {10.0, &PatternPreviewView::zoomOut, 8.0},
      {0.1, &PatternPreviewView::zoomIn, 0.3},   {5.0, &PatternPreviewView::zoomToActualSize, 1.0},
  };
  for (const auto& step : steps) {
    preview.setMagnification(step.from);
    (preview.*step.press)();
    EXPECT_DOUBLE_EQ(preview.magnification(), step.to) << step.from;
  }
  // The bar's buttons are the same three steps, left to right.
  preview.setMagnification(2);
  preview.zoomButtons().at(0)->click();
  EXPECT_DOUBLE_EQ(preview.magnification(), 1.6);
  preview.zoomButtons().at(2)->click();
  EXPECT_DOUBLE_EQ(preview.magnification(), 2.0);

  // A new pattern starts at 1; one wider than the pane shrinks to it less the page's padding
  // (12 on the root and 12 on the body, each side), a narrower one keeps its size, centred.
  preview.loadSVG(
      QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" "
                     "height=\"1000\"><rect width=\"2000\" height=\"1000\"/></svg>"));
  EXPECT_TRUE(preview.isShowingPattern());
  EXPECT_DOUBLE_EQ(preview.magnification(), 1.0);
  const int pane = preview.webView()->width();
  const int room = pane - 48;
  ASSERT_TRUE(waitDrawn(preview, [&](const QImage& image) {
    return near(image, {25, 25}, Qt::black) &&
           near(image, {pane - 26, 24 + room / 2 - 2}, Qt::black);
  }));
  QImage image = drawn(preview);
  EXPECT_FALSE(near(image, {21, 26}, Qt::black));
  EXPECT_FALSE(near(image, {pane - 21, 26}, Qt::black));
  EXPECT_FALSE(near(image, {pane / 2, 24 + room / 2 + 3}, Qt::black));
  // With the tiling caption above it the page still fits: no scroll bar at magnification 1.
  preview.setPagination(PatternPagination{6, 3, 2, "A4"});
  QApplication::processEvents();
  EXPECT_EQ(preview.webView()->width(), pane);
  EXPECT_LE(preview.webView()->height(), preview.webView()->parentWidget()->height());
  // Zoomed past the pane's height, the view grows to the whole page, to be scrolled.
  preview.setMagnification(2);
  EXPECT_EQ(preview.webView()->width(), 2 * pane);
  EXPECT_TRUE(waitUntil(
      [&] { return std::abs(preview.webView()->height() - 2 * (room / 2 + 48)) <= 2; }, 30s))
      << preview.webView()->height();
  // The wheel over the page scrolls the pane; with Ctrl it zooms.
  QWidget* page = preview.webView()->focusProxy();
  ASSERT_NE(page, nullptr);
  auto* scroll = qobject_cast<QScrollArea*>(preview.webView()->parentWidget()->parentWidget());
  ASSERT_NE(scroll, nullptr);
  const auto wheel = [&](Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(QPointF(20, 20), page->mapToGlobal(QPointF(20, 20)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page, &event);
  };
  wheel(Qt::NoModifier);
  EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
  wheel(Qt::ControlModifier);
  EXPECT_NEAR(preview.magnification(), 2 / 1.1, 1e-9);

  preview.loadSVG(
      QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" "
                     "height=\"50\"><rect width=\"100\" height=\"50\"/></svg>"));
  EXPECT_DOUBLE_EQ(preview.magnification(), 1.0);
  EXPECT_EQ(preview.webView()->width(), pane);
  const int left = pane / 2 - 50;
  ASSERT_TRUE(waitDrawn(preview, [&](const QImage& image) {
    return near(image, {left + 2, 26}, Qt::black) && !near(image, {left - 3, 26}, Qt::black);
  }));
  EXPECT_FALSE(near(drawn(preview), {left + 103, 26}, Qt::black));
  // Zoomed, the whole page grows past the pane: twice as wide, the pattern twice its size.
  preview.setMagnification(2);
  EXPECT_EQ(preview.webView()->width(), 2 * pane);
  ASSERT_TRUE(waitDrawn(preview, [&](const QImage& image) {
    return near(image, {2 * (left + 98), 2 * 72}, Qt::black);
  }));
  EXPECT_FALSE(near(drawn(preview), {2 * (left + 102), 2 * 72}, Qt::black));
}

TEST(PatternPreviewTest, ThePageIsTheFixedHeadTheSvgAndTheTailAndDrawsClipsMarkersAndFills) {
  const QString svg = fixture("svg-features.svg");
  ASSERT_FALSE(svg.isEmpty());
  const QString page = PatternPreviewWebView::pageText(svg);
  const QString head = page.left(page.indexOf(QStringLiteral("<svg")));
  EXPECT_EQ(head.toUtf8().size(), 242);
  EXPECT_TRUE(
      head.startsWith(QStringLiteral("<!DOCTYPE html><html><head><meta name=\"viewport\" "
                                     "content=\"width=device-width, initial-scale=1\">\n"
                                     "<style>html,body{margin:0;padding:12px;")));
  EXPECT_TRUE(head.endsWith(QStringLiteral("</style></head>\n<body>")));
  EXPECT_EQ(page, head + svg + QStringLiteral("</body></html>"));

  PatternPreviewView preview(ThemeManager::shared());
  preview.resize(600, 400);
  preview.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
  preview.loadSVG(svg);
  EXPECT_EQ(preview.webView()->servedPage(), page);
  // The pattern is 300 wide, centred 24 below the top: a point of it at (x, y) shows at `at`.
  const int left = preview.webView()->width() / 2 - 150;
  const auto at = [&](int x, int y) { return QPoint(left + x, 24 + y); };
  ASSERT_TRUE(waitDrawn(preview, [&](const QImage& image) {
    return near(image, at(25, 50), Qt::red) && near(image, at(150, 50), Qt::blue) &&
           near(image, at(250, 50), Qt::green);
  })) << "the clipped half, the marker and the pattern fill are drawn";
  // The clip leaves the rectangle's right half out.
  EXPECT_FALSE(near(drawn(preview), at(75, 50), Qt::red));
}

TEST(PatternPreviewTest, TheCaptionAndTheProposedFileName) {
  const struct {
    PatternPagination pagination;
    QString caption;
  } captions[] = {
      {{6, 3, 2, "A4"}, "共 6 页（3×2，A4）— 打印后裁边拼贴"},
      {{1, 1, 1, "A4"}, "共 1 页（1×1，A4）— 打印后裁边拼贴"},
      {{12, 4, 3, "A0 横向"}, "共 12 页（4×3，A0 横向）— 打印后裁边拼贴"},
  };
  for (const auto& c : captions) EXPECT_EQ(PatternPreviewView::caption(c.pagination), c.caption);

  const struct {
    std::optional<QString> design;
    QString name;
  } names[] = {
      {std::nullopt, "纸样.svg"},
      {"男士衬衫", "男士衬衫.svg"},
      {"上衣/外套", "上衣_外套.svg"},
      {"../../etc/passwd", ".._.._etc_passwd.svg"},
  };
  for (const auto& c : names) EXPECT_EQ(PatternExport::proposedFileName(c.design), c.name);
}

TEST(PatternPreviewTest, APatternsScriptsRemoteReferencesAndNavigationsStayInert) {
  FakeService remote;
  ASSERT_TRUE(remote.start());
  remote.on("GET", "/*", FakeReply::raw(200, "x", "image/png"));
  const QString base = remote.baseURL();
  const QString svg =
      QStringLiteral(
          "<svg xmlns=\"http://www.w3.org/2000/svg\" "
          "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"200\" height=\"100\">"
          "<script>document.title='ran';fetch('%1/script')</script>"
          "<image x=\"0\" y=\"0\" width=\"50\" height=\"50\" xlink:href=\"%1/image.png\"/>"
          "<use xlink:href=\"%1/sheet.svg#piece\"/>"
          "<rect width=\"200\" height=\"100\" fill=\"#000000\"/></svg>")
          .arg(base);
  PatternPreviewView preview(ThemeManager::shared());
  preview.resize(600, 400);
  preview.show();
  PatternPreviewWebView* view = preview.webView();
  bool loaded = false;
  QObject::connect(view, &PatternPreviewWebView::drawn, view, [&] { loaded = true; });
  preview.loadSVG(svg);
  ASSERT_TRUE(waitUntil([&] { return loaded; }, 60s));
  EXPECT_TRUE(view->page()->profile()->isOffTheRecord());
  EXPECT_NE(view->page()->profile(), QWebEngineProfile::defaultProfile());
  EXPECT_FALSE(view->page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
  EXPECT_EQ(view->url().scheme(), QStringLiteral("velto-page"));
  EXPECT_EQ(view->url().host(), QStringLiteral("pattern"));
  EXPECT_NE(view->title(), QStringLiteral("ran"));

  // A navigation the view did not start goes nowhere.
  const QUrl shown = view->url();
  bool refused = false;
  QObject::connect(view->page(), &QWebEnginePage::loadFinished, view,
                   [&](bool ok) { refused = !ok; });
  view->page()->load(QUrl(base + QStringLiteral("/elsewhere")));
  ASSERT_TRUE(waitUntil([&] { return refused; }, 30s));
  EXPECT_EQ(view->url(), shown);
  EXPECT_TRUE(remote.requests().isEmpty());
}

class PatternExportTest : public testing::Test, public PatternRig {
 protected:
  void SetUp() override { ASSERT_TRUE(startPatternRig()); }
};

TEST_F(PatternExportTest, TheSaveDialogWritesTheSvgTextThatWasShownWhenItOpened) {
  PatternCenterView page(*service, *config, ThemeManager::shared());
  page.resize(1100, 700);
  page.show();
  PatternCenterViewModel& model = page.viewModel();
  ASSERT_TRUE(waitUntil([&] { return model.schema().has_value() && !model.isLoadingDesigns(); }));
  const QString svg = smallSvg(QStringLiteral("前片 · 后片"));
  model.setSvg(svg);

  LogCapture log(QStringLiteral("Pattern"));
  page.exportSVG(*model.svg());
  auto* dialog = page.findChild<QFileDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->selectedFiles().value(0).section('/', -1), "男士衬衫.svg");
  // A pattern drawn while the dialog is open does not change what it writes.
  model.setSvg(smallSvg(QStringLiteral("later")));
  const QString path = QDir(temporaryHome()).filePath(QStringLiteral("衬衫纸样.svg"));
  dialog->selectFile(path);
  static_cast<QDialog*>(dialog)->accept();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), svg.toUtf8());
  EXPECT_EQ(log.messages(), QStringList{"exported svg to " + LoggedText::path(path)});

  // A folder that cannot take the file leaves only the error line.
  EXPECT_TRUE(PatternExport::writeSvg(QDir(temporaryHome()).filePath("missing/x.svg"), svg));
  EXPECT_EQ(log.lines().last().level, "error");
  EXPECT_TRUE(log.lines().last().message.startsWith("export failed "));
}

}  // namespace
