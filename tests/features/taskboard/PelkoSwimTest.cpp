// The mascot's swim as rules of a window list and a clock, and the animation service over a
// desktop the test sets: which window is followed, the glide onto its swim line, the turns at
// the ends, the hold while it moves, the rest in the corner 4 s after it is gone. Animations are
// checked by their states at chosen times, never by waiting.
#include "features/taskboard/PelkoAnimationService.h"
#include "features/taskboard/PelkoSwim.h"
#include "support/DelayedSteps.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

const QRectF kScreen(0, 0, 1920, 1080);

TEST(PelkoSwimTest, TheFirstOrdinaryWindowOfTheActiveOwnerThatIsLargeAndCentredIsFollowed) {
  struct Case {
    const char* name;
    QList<SwimWindow> frontToBack;
    std::optional<QRectF> expected;
  };
  const QRectF big(400, 300, 900, 600);
  const QList<Case> cases = {
      {"the front one", {{42, QRectF(300, 200, 400, 300)}, {42, big}}, QRectF(300, 200, 400, 300)},
      {"another owner's", {{7, big}}, std::nullopt},
      {"a panel above the windows", {{42, big, false}}, std::nullopt},
      {"too narrow, then a good one", {{42, QRectF(500, 300, 199, 600)}, {42, big}}, big},
      {"too low", {{42, QRectF(500, 300, 600, 149)}}, std::nullopt},
      {"centre near the left edge", {{42, QRectF(0, 300, 380, 400)}}, std::nullopt},
      {"centre near the right edge", {{42, QRectF(1600, 300, 560, 400)}}, std::nullopt},
      {"no windows", {}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PelkoSwim::frontmostWindowFrame(c.frontToBack, 42, kScreen), c.expected) << c.name;
  EXPECT_EQ(PelkoSwim::idleCorner(QRectF(0, 0, 1920, 1040)), QPointF(1820, 940));
  EXPECT_DOUBLE_EQ(PelkoSwim::glideDuration(20, 0.5), 0.5);
  EXPECT_DOUBLE_EQ(PelkoSwim::glideDuration(1000, 0.5), 15);
  EXPECT_DOUBLE_EQ(PelkoSwim::glideDuration(10, 1), 1);
}

TEST(PelkoSwimTest, ItLandsOnTheRightEndSwimsAndTurnsAtBothEnds) {
  PelkoSwim swim;
  swim.setDisplayOrigin({1820, 940});
  const QRectF window(300, 200, 400, 300);
  swim.takeTarget(window, 42, true, 10);
  ASSERT_TRUE(swim.isGliding());
  EXPECT_EQ(swim.glideEnd(), QPointF(620, 152));  // right end, its top 48 above the window's

  swim.tick(10.001 + swim.glideDurationSeconds());
  EXPECT_FALSE(swim.isGliding());
  EXPECT_EQ(swim.displayOrigin(), QPointF(620, 152));
  EXPECT_EQ(swim.direction(), -1);  // towards the farther end

  struct Step {
    double dt;
    double xOffset;
    bool flipped;
    BubbleSide side;
  };
  double now = 40;  // the glide of 1,435 points took its longest, 15 s
  swim.tick(now);   // first step after the glide: 0.05 s at most
  const QList<Step> steps = {
      {0.05, 316, false, BubbleSide::left},  // 40 points a second, leftwards
      {1.0, 314, false, BubbleSide::left},   // a one-frame stall moves at most 2 points
      {0.05, 312, false, BubbleSide::left},
  };
  for (const Step& step : steps) {
    now += step.dt;
    const std::optional<QPointF> origin = swim.tick(now);
    ASSERT_TRUE(origin);
    EXPECT_DOUBLE_EQ(swim.xOffset(), step.xOffset);
    EXPECT_EQ(origin->y(), 152);
    EXPECT_EQ(swim.isFlipped(), step.flipped);
    EXPECT_EQ(swim.bubbleSide(), step.side);
  }
  while (swim.direction() < 0) swim.tick(now += 0.05);
  EXPECT_EQ(swim.xOffset(), 0);
  EXPECT_TRUE(swim.isFlipped());                    // faces right at the left end
  EXPECT_EQ(swim.bubbleSide(), BubbleSide::right);  // towards the window's middle
  while (swim.direction() > 0) swim.tick(now += 0.05);
  EXPECT_EQ(swim.xOffset(), 320);
  EXPECT_FALSE(swim.isFlipped());
}

TEST(PelkoSwimTest, ASwitchGlidesToTheNearestPointAndAMovedWindowIsFollowedOnceItSettles) {
  PelkoSwim swim;
  swim.setDisplayOrigin({620, 152});
  swim.takeTarget(QRectF(300, 200, 400, 300), 42, false, 0);
  swim.tick(1);

  // Another application: straight onto its line under the mascot, then to the farther end.
  swim.takeTarget(QRectF(200, 400, 800, 400), 43, true, 2);
  ASSERT_TRUE(swim.isGliding());
  EXPECT_EQ(swim.glideEnd().x(), swim.displayOrigin().x());
  EXPECT_EQ(swim.glideEnd().y(), 352);
  swim.tick(2.001 + swim.glideDurationSeconds());
  EXPECT_EQ(swim.direction(), 1);

  // The same owner's window moving: the mascot holds, then glides onto the new edge.
  const QPointF held = swim.displayOrigin();
  EXPECT_TRUE(swim.followedWindowChanged(QRectF(200, 600, 800, 400)));
  EXPECT_EQ(swim.tick(30), held);
  EXPECT_FALSE(swim.followedWindowChanged(QRectF(200, 600, 800, 400)));
  swim.settle(30);
  ASSERT_TRUE(swim.isGliding());
  EXPECT_EQ(swim.glideEnd().y(), 552);

  // A glide that would be within 5 points does not start.
  PelkoSwim near;
  near.setDisplayOrigin({603, 152});
  near.takeTarget(QRectF(300, 200, 400, 300), 1, false, 0);
  near.takeTarget(QRectF(300, 197, 400, 300), 2, true, 0);
  EXPECT_FALSE(near.isGliding());

  // Let go after a drag: back onto the line at the clamped offset.
  swim.tick(100);
  EXPECT_EQ(swim.endDrag(), QPointF(200 + swim.xOffset(), 552));
  PelkoSwim lost;
  EXPECT_EQ(lost.endDrag(), std::nullopt);
}

class FakeDesktop : public MascotDesktop {
 public:
  QList<SwimWindow> windowsFrontToBack() override { return windows; }
  qint64 activePid() override { return active; }
  QRectF screen() override { return kScreen; }
  QRectF availableArea() override { return QRectF(0, 0, 1920, 1040); }
  QList<SwimWindow> windows;
  qint64 active = 0;
};

TEST(PelkoAnimationServiceTest, TheMascotFollowsTheWindowAndRestsInTheCorner4sAfterItCloses) {
  ManualClock clock;
  DelayedSteps steps(clock);
  double now = 1;
  FakeDesktop desktop;
  desktop.active = 42;
  desktop.windows = {{42, QRectF(300, 200, 400, 300)}};
  PelkoAnimationService service(desktop, steps.scheduler(), [&now] { return now; });
  QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  window.move(1820, 924);
  service.setFloatingWindow(&window);

  service.refreshTarget(true);
  while (service.swim().isGliding()) {
    now += 0.033;
    service.tick();
  }
  // The window stands 16 above the mascot's frame, 48 above the followed window's top.
  EXPECT_EQ(window.pos(), QPoint(620, 136));
  service.tick();
  EXPECT_FALSE(service.isFlipped());

  // The toast holds every frame.
  service.pause(PauseReason::bubbleVisible);
  now += 1;
  service.tick();
  EXPECT_EQ(window.pos(), QPoint(620, 136));
  service.resume(PauseReason::bubbleVisible);
  service.pause(PauseReason::userDragging);
  service.pause(PauseReason::userDragging);
  service.resume(PauseReason::userDragging);
  EXPECT_FALSE(service.isPaused());

  // The window closes: nothing moves for 4 s, then the glide to the corner.
  desktop.windows.clear();
  service.pollFrontWindow();
  EXPECT_FALSE(service.swim().hasTarget());
  steps.advance(3999ms);
  EXPECT_FALSE(service.swim().isGliding());
  steps.advance(1ms);
  ASSERT_TRUE(service.swim().isGlidingToIdle());
  EXPECT_EQ(service.swim().glideEnd(), QPointF(1820, 940));
  now += 20;
  service.tick();
  EXPECT_EQ(window.pos(), QPoint(1820, 924));

  // Another application's window after a switch is taken 0.8 s later.
  service.start();
  desktop.active = 43;
  desktop.windows = {{43, QRectF(500, 400, 600, 400)}};
  service.pollFrontWindow();
  steps.advance(799ms);
  EXPECT_FALSE(service.swim().hasTarget());
  steps.advance(1ms);
  EXPECT_TRUE(service.swim().hasTarget());
  EXPECT_EQ(service.swim().targetPid(), 43);
  service.stop();
  EXPECT_FALSE(service.isRunning());
}

}  // namespace
