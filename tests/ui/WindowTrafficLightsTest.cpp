#include "TestImages.h"
#include "support/TestEnvironment.h"
#include "ui/DesignTokens.h"
#include "ui/ThemeManager.h"
#include "ui/WindowTrafficLights.h"

#include <QApplication>
#include <QEnterEvent>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using Light = WindowTrafficLights::Kind;

// The main window with the row in it, shown.
class WindowTrafficLightsTest : public testing::Test {
 protected:
  WindowTrafficLightsTest() : lights(new WindowTrafficLights(&window)) {
    window.setObjectName(WindowTrafficLights::mainWindowName);
    window.resize(400, 300);
    lights->move(10, 10);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  QPoint at(qreal x) const { return QPoint(int(x), 9); }

  QWidget window;
  WindowTrafficLights* lights;
};

TEST_F(WindowTrafficLightsTest, MeasuresFiftyOneByNineteen) {
  EXPECT_EQ(lights->size(), QSize(51, 19));
}

TEST(WindowTrafficLightsHitTest, TheBorderBetweenButtonsIsTheMiddleOfTheGap) {
  WindowTrafficLights lights;
  const struct {
    qreal x;
    std::optional<int> index;
  } cases[] = {
      {0, 0},    {17.4, 0}, {17.5, 1},          {33.4, 1},
      {33.5, 2}, {50.9, 2}, {51, std::nullopt}, {-0.1, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(lights.buttonIndex(QPointF(c.x, 9)), c.index) << c.x;
  EXPECT_EQ(lights.buttonIndex(QPointF(10, 19)), std::nullopt);
  EXPECT_EQ(WindowTrafficLights::kindFromIndex(2), Light::zoom);
  EXPECT_EQ(WindowTrafficLights::kindFromIndex(3), std::nullopt);
}

TEST_F(WindowTrafficLightsTest, AClickOnCloseClosesTheMainWindow) {
  QTest::mouseClick(lights, Qt::LeftButton, {}, at(8));
  EXPECT_FALSE(window.isVisible());
}

TEST_F(WindowTrafficLightsTest, DraggingOffTheButtonAndReleasingElsewhereDoesNothing) {
  QTest::mousePress(lights, Qt::LeftButton, {}, at(8));
  EXPECT_EQ(lights->pressed(), Light::close);
  QMouseEvent move(QEvent::MouseMove, at(25), lights->mapToGlobal(at(25)), Qt::NoButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(lights, &move);
  // The pressed tint leaves close and never reaches minimise.
  EXPECT_EQ(lights->pressed(), std::nullopt);
  QTest::mouseRelease(lights, Qt::LeftButton, {}, at(25));
  EXPECT_EQ(lights->pressed(), std::nullopt);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMinimized());
}

TEST_F(WindowTrafficLightsTest, DraggingOutAndBackOntoTheSameButtonStillActs) {
  QTest::mousePress(lights, Qt::LeftButton, {}, at(8));
  for (QPoint point : {QPoint(8, 40), QPoint(8, 9)}) {
    QMouseEvent move(QEvent::MouseMove, point, lights->mapToGlobal(point), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(lights, &move);
    EXPECT_EQ(lights->pressed(), point.y() == 9 ? std::optional(Light::close) : std::nullopt);
  }
  QTest::mouseRelease(lights, Qt::LeftButton, {}, at(8));
  EXPECT_FALSE(window.isVisible());
}

TEST_F(WindowTrafficLightsTest, MinimiseAndZoom) {
  QTest::mouseClick(lights, Qt::LeftButton, {}, at(40));
  EXPECT_TRUE(window.windowState() & Qt::WindowFullScreen);
  EXPECT_TRUE(lights->isFullScreen());
  EXPECT_EQ(lights->glyphName(Light::zoom), QStringLiteral("arrow.down.right.and.arrow.up.left"));
  QTest::mouseClick(lights, Qt::LeftButton, {}, at(40));
  EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);
  EXPECT_EQ(lights->glyphName(Light::zoom), QStringLiteral("arrow.up.left.and.arrow.down.right"));

  // With Alt held, zoom maximises instead.
  QTest::mouseClick(lights, Qt::LeftButton, Qt::AltModifier, at(40));
  EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
  EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);

  QTest::mouseClick(lights, Qt::LeftButton, {}, at(25));
  EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);
}

TEST_F(WindowTrafficLightsTest, AnotherWindowInFullScreenLeavesTheGlyph) {
  QWidget other;
  other.show();
  other.setWindowState(Qt::WindowFullScreen);
  EXPECT_FALSE(lights->isFullScreen());
}

TEST(WindowTrafficLightsFollowTest, FollowsTheMainWindowMadeOrNamedAfterTheRowShows) {
  QWidget bar;
  auto* lights = new WindowTrafficLights(&bar);
  bar.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
  {
    QWidget later;
    later.setObjectName(WindowTrafficLights::mainWindowName);
    later.show();
    later.setWindowState(Qt::WindowFullScreen);
    EXPECT_TRUE(lights->isFullScreen());
    later.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(lights->isFullScreen());
  }
  // A window that takes the name only later, after the first main window went away.
  QWidget renamed;
  renamed.show();
  renamed.setWindowState(Qt::WindowFullScreen);
  EXPECT_FALSE(lights->isFullScreen());
  renamed.setObjectName(WindowTrafficLights::mainWindowName);
  renamed.setWindowState(Qt::WindowNoState);
  renamed.setWindowState(Qt::WindowFullScreen);
  EXPECT_TRUE(lights->isFullScreen());
  // A widget inside a window never counts, whatever its name.
  auto* inner = new QWidget(&bar);
  inner->setObjectName(WindowTrafficLights::mainWindowName);
  inner->setWindowState(Qt::WindowMaximized);
  EXPECT_TRUE(lights->isFullScreen());
}

TEST(WindowTrafficLightsWithoutMainWindowTest, ClicksDoNothing) {
  QWidget window;
  window.setObjectName(QStringLiteral("chat"));
  auto* lights = new WindowTrafficLights(&window);
  window.show();
  QTest::mouseClick(lights, Qt::LeftButton, {}, QPoint(8, 9));
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(lights->isFullScreen());
}

TEST_F(WindowTrafficLightsTest, PressesAndDragsOnTheRowNeverReachTheWindow) {
  // The window's own drag handling sees only what the row lets through.
  struct Counter : QObject {
    int events = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
          event->type() == QEvent::MouseButtonRelease)
        ++events;
      return false;
    }
  } counter;
  window.installEventFilter(&counter);
  // Through the window, so the events are routed as real pointer events are.
  QWindow* handle = window.windowHandle();
  QTest::mousePress(handle, Qt::LeftButton, {}, lights->mapTo(&window, at(25)));
  EXPECT_EQ(lights->pressed(), Light::minimize);
  QTest::mouseMove(handle, lights->mapTo(&window, at(45)));
  EXPECT_EQ(lights->pressed(), std::nullopt);
  QTest::mouseRelease(handle, Qt::LeftButton, {}, lights->mapTo(&window, at(45)));
  EXPECT_EQ(counter.events, 0);
  EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);
}

TEST(WindowTrafficLightsLookTest, GreyWhileInactiveAndAwayColouredWithGlyphsOnHover) {
  // Never shown, so never the active window.
  WindowTrafficLights lights;
  // (7, 9) lies inside the close button, clear of its glyph; (9, 9) lies on the glyph.
  const QImage away = lights.grab().toImage();
  EXPECT_LT(away.pixelColor(7, 9).saturation(), 40);
  const QColor faint =
      composited(lights.palette().color(QPalette::Window),
                 DesignTokens::quaternaryLabel(ThemeManager::shared().isDarkMode()));
  EXPECT_TRUE(nearlyEqual(away.pixelColor(7, 9), faint))
      << away.pixelColor(7, 9).name().toStdString();
  EXPECT_EQ(away.pixelColor(9, 9), away.pixelColor(7, 9));

  QEnterEvent enter(QPointF(20, 9), QPointF(20, 9), QPointF(20, 9));
  QApplication::sendEvent(&lights, &enter);
  ASSERT_TRUE(lights.isHovering());
  const QImage hovered = lights.grab().toImage();
  const QColor close = hovered.pixelColor(7, 9);
  EXPECT_GT(close.red(), 220);
  EXPECT_LT(close.green(), 120);
  EXPECT_LT(hovered.pixelColor(9, 9).lightness(), close.lightness() - 30) << "the glyph shows";
  // Zoom (x 36 to 47) is green.
  EXPECT_GT(hovered.pixelColor(38, 9).green(), 150);
  EXPECT_LT(hovered.pixelColor(38, 9).red(), 100);
}

}  // namespace
