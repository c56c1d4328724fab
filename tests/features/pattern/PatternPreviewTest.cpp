// The preview pane and the export: the zoom buttons' steps and bounds, the fit of wide and
// narrow patterns, the tiling caption, the proposed file name, and the exported file written
// byte for byte through the save dialog into the temporary HOME.
#include "PatternRig.h"
#include "features/pattern/PatternCenterView.h"
#include "features/pattern/PatternExport.h"
#include "features/pattern/PatternPreviewView.h"
#include "features/pattern/PatternSvgCanvas.h"
#include "support/LogCapture.h"
#include "ui/KitSymbolButton.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace PatternFixtures;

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

  // A new pattern starts at 1; one wider than the pane shrinks to it less 12 on each side, a
  // narrower one keeps its size.
  preview.loadSVG(
      QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2000\" "
                     "height=\"1000\"><rect width=\"2000\" height=\"1000\"/></svg>"));
  QApplication::processEvents();
  EXPECT_TRUE(preview.isShowingPattern());
  EXPECT_DOUBLE_EQ(preview.magnification(), 1.0);
  const int room = preview.canvas()->parentWidget()->width() - 2 * PatternSvgCanvas::padding;
  EXPECT_NEAR(preview.canvas()->fittedSize().width(), room, 0.01);
  EXPECT_NEAR(preview.canvas()->fittedSize().height(), room / 2.0, 0.01);
  preview.loadSVG(
      QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" "
                     "height=\"50\"><rect width=\"100\" height=\"50\"/></svg>"));
  EXPECT_EQ(preview.canvas()->fittedSize(), QSizeF(100, 50));
  preview.setMagnification(2);
  EXPECT_EQ(preview.canvas()->size(), QSize(200 + 24, 100 + 24));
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

TEST(PatternPreviewTest, APatternsScriptsAndRemoteReferencesStayInert) {
  FakeService remote;
  ASSERT_TRUE(remote.start());
  remote.on("GET", "/*", FakeReply::raw(200, "x", "image/png"));
  const QString base = remote.baseURL();
  const QString svg =
      QStringLiteral(
          "<svg xmlns=\"http://www.w3.org/2000/svg\" "
          "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"200\" height=\"100\">"
          "<script>fetch('%1/script')</script>"
          "<image x=\"0\" y=\"0\" width=\"50\" height=\"50\" xlink:href=\"%1/image.png\"/>"
          "<use xlink:href=\"%1/sheet.svg#piece\"/>"
          "<rect width=\"200\" height=\"100\" fill=\"none\" stroke=\"black\"/></svg>")
          .arg(base);
  PatternPreviewView preview(ThemeManager::shared());
  preview.resize(600, 400);
  preview.show();
  preview.loadSVG(svg);
  EXPECT_TRUE(preview.canvas()->hasDocument());
  EXPECT_FALSE(preview.grab().isNull());
  // Nothing is fetched; a fetch would have reached the fake service by now.
  QTest::qWait(200);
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
  EXPECT_EQ(log.messages(), QStringList{"exported svg to 衬衫纸样.svg"});

  // A folder that cannot take the file leaves only the error line.
  EXPECT_TRUE(PatternExport::writeSvg(QDir(temporaryHome()).filePath("missing/x.svg"), svg));
  EXPECT_EQ(log.lines().last().level, "error");
  EXPECT_TRUE(log.lines().last().message.startsWith("export failed "));
}

}  // namespace
