#include "support/TestEnvironment.h"
#include "ui/CursorOverlayView.h"
#include "ui/PlatformVideoPlayer.h"
#include "ui/UndoHistoryReset.h"

#include <QApplication>
#include <QFile>
#include <QMediaPlayer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QVideoWidget>

#include <gtest/gtest.h>

namespace {

// A window with an image area and the overlay above it.
class CursorOverlayTest : public testing::Test {
 protected:
  CursorOverlayTest() : image(new QWidget(&window)), overlay(new CursorOverlayView(&window)) {
    window.resize(300, 300);
    image->setGeometry(0, 0, 300, 300);
    overlay->setGeometry(0, 0, 300, 300);
    overlay->setImageRect(QRectF(50, 50, 200, 200));
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // Qt drops a move to where the pointer already is (as a test before may have left it), so
  // the pointer passes a neighbouring point first.
  void pointerTo(QWidget& target, QPoint point) {
    QTest::mouseMove(&target, point + QPoint(1, 1));
    QTest::mouseMove(&target, point);
  }

  QWidget window;
  QWidget* image;
  CursorOverlayView* overlay;
};

TEST_F(CursorOverlayTest, AnEraserCircleAroundThePointer) {
  overlay->setIsEraser(true);
  overlay->setBrushSize(40);
  pointerTo(window, QPoint(100, 100));
  ASSERT_TRUE(waitUntil([&] { return overlay->mousePoint() == QPointF(100, 100); }));
  EXPECT_EQ(overlay->circleRect(), QRectF(80, 80, 40, 40));
  EXPECT_EQ(overlay->strokeColor(), QColor::fromRgbF(1, 0, 0, 0.8));
  overlay->setIsEraser(false);
  EXPECT_EQ(overlay->strokeColor(), QColor::fromRgbF(1, 1, 1, 0.9));
}

TEST_F(CursorOverlayTest, NothingOutsideTheImageOrWithAnEmptyImage) {
  pointerTo(window, QPoint(20, 20));
  ASSERT_TRUE(waitUntil([&] { return overlay->mousePoint() == QPointF(20, 20); }));
  EXPECT_EQ(overlay->circleRect(), std::nullopt);
  pointerTo(window, QPoint(120, 120));
  ASSERT_TRUE(waitUntil([&] { return overlay->circleRect().has_value(); }));
  overlay->setImageRect(QRectF());
  EXPECT_EQ(overlay->circleRect(), std::nullopt);
}

TEST_F(CursorOverlayTest, PointerMovesInAnotherWindowAreIgnored) {
  pointerTo(window, QPoint(100, 100));
  ASSERT_TRUE(waitUntil([&] { return overlay->mousePoint() == QPointF(100, 100); }));
  // Apart from the overlay's window: pointer events go to the window under the pointer.
  QWidget other;
  other.setGeometry(window.geometry().translated(window.width() + 50, 0));
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  pointerTo(other, QPoint(150, 150));
  QCoreApplication::processEvents();
  EXPECT_EQ(overlay->mousePoint(), QPointF(100, 100));
  // A move in the overlay's own window afterwards is seen.
  pointerTo(window, QPoint(60, 60));
  ASSERT_TRUE(waitUntil([&] { return overlay->mousePoint() == QPointF(60, 60); }));
}

TEST_F(CursorOverlayTest, ClicksReachTheViewBeneath) {
  struct Clicks : QObject {
    int presses = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::MouseButtonPress) ++presses;
      return false;
    }
  } clicks;
  image->installEventFilter(&clicks);
  EXPECT_EQ(window.childAt(100, 100), image);
  // Through the window, so the click is routed to the widget under the pointer.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_EQ(clicks.presses, 1);
}

TEST_F(CursorOverlayTest, TakenOutOfItsParentItStopsWatchingAndPlacedAgainItStartsAfresh) {
  EXPECT_TRUE(overlay->isWatchingPointer());
  overlay->setParent(nullptr);
  EXPECT_FALSE(overlay->isWatchingPointer());
  overlay->setParent(&window);
  overlay->setGeometry(0, 0, 300, 300);
  overlay->show();
  EXPECT_TRUE(overlay->isWatchingPointer());
  pointerTo(window, QPoint(90, 90));
  ASSERT_TRUE(waitUntil([&] { return overlay->mousePoint() == QPointF(90, 90); }));
}

// Debian's Qt picks the GStreamer media backend first, which needs GStreamer's plugin
// packages; the FFmpeg backend comes with Qt itself.
class PlatformVideoPlayerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { qputenv("QT_MEDIA_BACKEND", "ffmpeg"); }
};

TEST_F(PlatformVideoPlayerTest, ShowsTheLastPlayerGiven) {
  QMediaPlayer first;
  QMediaPlayer second;
  PlatformVideoPlayer view(&first);
  EXPECT_EQ(first.videoOutput(), view.videoWidget());
  EXPECT_EQ(view.videoWidget()->aspectRatioMode(), Qt::KeepAspectRatio);

  QSignalSpy firstOutput(&first, &QMediaPlayer::videoOutputChanged);
  view.setPlayer(&first);
  EXPECT_EQ(firstOutput.count(), 0) << "the same player is not attached again";

  view.setPlayer(&second);
  EXPECT_EQ(view.player(), &second);
  EXPECT_EQ(second.videoOutput(), view.videoWidget());
  EXPECT_EQ(first.videoOutput(), nullptr);
}

TEST_F(PlatformVideoPlayerTest, APlayerThatGoesAwayLeavesAnEmptyView) {
  PlatformVideoPlayer view;
  EXPECT_EQ(view.videoWidget(), nullptr) << "no video surface, so no media backend, before a player";
  {
    QMediaPlayer player;
    view.setPlayer(&player);
  }
  EXPECT_EQ(view.player(), nullptr);
}

TEST(UndoHistoryResetTest, EndingAnEditClearsItsHistory) {
  QPlainTextEdit plain;
  plain.insertPlainText(QStringLiteral("草稿"));
  ASSERT_TRUE(plain.document()->isUndoAvailable());
  EXPECT_TRUE(resetUndoHistoryOnNotification(&plain));
  EXPECT_FALSE(plain.document()->isUndoAvailable());
  plain.undo();
  EXPECT_EQ(plain.toPlainText(), QStringLiteral("草稿"));

  QTextEdit rich;
  rich.insertPlainText(QStringLiteral("a"));
  rich.undo();
  ASSERT_TRUE(rich.document()->isRedoAvailable());
  EXPECT_TRUE(resetUndoHistoryOnNotification(&rich));
  EXPECT_FALSE(rich.document()->isRedoAvailable());
}

TEST(UndoHistoryResetTest, LeavesOtherObjectsAlone) {
  QPlainTextEdit noUndo;
  noUndo.setUndoRedoEnabled(false);
  noUndo.insertPlainText(QStringLiteral("x"));
  EXPECT_FALSE(resetUndoHistoryOnNotification(&noUndo));
  QPlainTextEdit untouched;
  EXPECT_FALSE(resetUndoHistoryOnNotification(&untouched));
  QWidget plain;
  EXPECT_FALSE(resetUndoHistoryOnNotification(&plain));
  EXPECT_FALSE(resetUndoHistoryOnNotification(nullptr));
}

// A shown window with two text fields, "abc" typed into the first.
class UndoHistoryResetInWindow : public testing::Test {
 protected:
  void SetUp() override {
    installUndoHistoryReset(*qApp);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    ASSERT_TRUE(waitUntil([&] { return edit->hasFocus(); }));
    QTest::keyClicks(edit, QStringLiteral("abc"));
    ASSERT_TRUE(edit->document()->isUndoAvailable());
  }

  QWidget window;
  QPlainTextEdit* edit = new QPlainTextEdit(&window);
  QPlainTextEdit* other = new QPlainTextEdit(&window);
};

TEST_F(UndoHistoryResetInWindow, LosingTheFocusEndsTheEdit) {
  other->setFocus();
  ASSERT_TRUE(waitUntil([&] { return other->hasFocus(); }));
  EXPECT_FALSE(edit->document()->isUndoAvailable());
}

TEST_F(UndoHistoryResetInWindow, SwitchingAppsOrOpeningAPopUpKeepsTheHistory) {
  QMenu menu;
  menu.addAction(QStringLiteral("粘贴"));
  const struct {
    const char* name;
    std::function<void()> interrupt;
    std::function<void()> resume;
  } cases[] = {
      {"another application becomes active", [] { QApplication::setActiveWindow(nullptr); },
       [&] {
         QApplication::setActiveWindow(&window);
         ASSERT_TRUE(waitUntil([&] { return edit->hasFocus(); }));
       }},
      {"a pop-up opens", [&] { menu.popup(window.mapToGlobal(QPoint(10, 10))); },
       [&] { menu.close(); }},
  };
  for (const auto& c : cases) {
    c.interrupt();
    EXPECT_TRUE(edit->document()->isUndoAvailable()) << c.name;
    c.resume();
  }
}

}  // namespace
