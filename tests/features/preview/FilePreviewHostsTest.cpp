#include "PreviewTestBed.h"
#include "features/preview/FilePreviewHosts.h"
#include "features/preview/FilePreviewPanel.h"
#include "platform/SettingsStore.h"

#include <QHBoxLayout>

namespace {

TEST(FilePreviewHostsTest, TheVisiblePathIsBoundedByTheWorkingFolder) {
  using FilePreviewHosts::visiblePreviewPath;
  const std::optional<QString> none;
  const struct {
    const char* what;
    bool container;
    std::optional<QString> tab;
    std::optional<QString> previewed;
    std::optional<QString> folder;
    std::optional<QString> shown;
  } cases[] = {
      {"the side panel's active file tab", true, "/w/a.md", "/x/b.md", "/x", "/w/a.md"},
      {"no file tab in the side panel", true, none, "/w/a.md", "/w", none},
      {"inside the session's folder", false, none, "/w/docs/../a.md", "/w", "/w/a.md"},
      {"outside it", false, none, "/elsewhere/a.md", "/w", none},
      {"no working folder", false, none, "/w/a.md", none, none},
      {"an empty working folder", false, none, "/w/a.md", "", none},
      {"nothing previewed", false, none, none, "/w", none},
  };
  for (const auto& c : cases)
    EXPECT_EQ(visiblePreviewPath(c.container, c.tab, c.previewed, c.folder), c.shown) << c.what;
}

class FilePreviewHostViewsTest : public PreviewTestBed {};

TEST_F(FilePreviewHostViewsTest, TheSplitSizesItselfFromTheRowAndTheDrag) {
  const QString path = fixture("plan.md", "# 计划\n");
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QWidget(&row), 1);
  auto* split = new FilePreviewSplit(*state, ThemeManager::shared(), *settings, shell, &row);
  layout->addWidget(split);
  row.resize(1000, 600);
  row.show();
  EXPECT_FALSE(split->isVisible());
  split->setVisiblePath(path);
  ASSERT_TRUE(waitUntil([&] { return state->previewHostWidth() == 1000; }));
  EXPECT_EQ(split->paneWidth(), 460);
  EXPECT_EQ(split->panel()->path(), path);
  EXPECT_FALSE(split->panel()->isZoomed());

  // Dragging the divider 100 points to the left widens the pane and remembers it.
  QWidget* divider = split->divider();
  const QPoint start = divider->rect().center();
  QTest::mousePress(divider, Qt::LeftButton, {}, start);
  QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(100, 0)),
                   QPointF(divider->mapToGlobal(start - QPoint(100, 0))), Qt::LeftButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(divider, &move);
  QTest::mouseRelease(divider, Qt::LeftButton, {}, start - QPoint(100, 0));
  EXPECT_EQ(settings->value(FilePreviewHosts::widthKey).toDouble(), 560);
  EXPECT_EQ(split->paneWidth(), 560);

  split->setVisiblePath(std::nullopt);
  EXPECT_FALSE(split->isVisible());
}

TEST_F(FilePreviewHostViewsTest, TheOverlayFollowsTheZoomAndATapOnTheScrimEndsIt) {
  const QString path = fixture("notes.md", "# 笔记\n\n放大后的预览。\n");
  QWidget window;
  window.resize(1300, 800);
  auto* overlay = new FilePreviewOverlay(*state, ThemeManager::shared(), shell, &window);
  overlay->setGeometry(window.rect());
  window.show();
  state->setPreviewZoomed(true);
  EXPECT_FALSE(overlay->isVisible());  // zoomed, but nothing to show
  overlay->setVisiblePath(path);
  ASSERT_TRUE(overlay->isVisible());
  ASSERT_TRUE(overlay->panel());
  EXPECT_TRUE(overlay->panel()->isZoomed());
  EXPECT_EQ(overlay->cardRect().width(), 980);
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_FALSE(state->previewZoomed());
  EXPECT_FALSE(overlay->isVisible());
}

}  // namespace
