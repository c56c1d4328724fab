// Start-up work held for the first window: it runs once the window is painted, or at the latest
// when the window never is, and only once.
#include "app/launch/FirstPaint.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(FirstPaint, WorkRunsOnceAfterTheFirstPaint) {
  QWidget window;
  window.resize(200, 100);
  int runs = 0;
  FirstPaint::then(&window, 1min, [&] { ++runs; });
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 0);  // not shown, so not painted
  window.show();
  ASSERT_TRUE(waitUntil([&] { return runs == 1; }));
  window.repaint();
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
}

TEST(FirstPaint, WorkRunsAtTheLatestForAWindowNeverPaintedOrGone) {
  QWidget hidden;
  int hiddenRuns = 0;
  FirstPaint::then(&hidden, 50ms, [&] { ++hiddenRuns; });
  auto* closed = new QWidget;
  int closedRuns = 0;
  FirstPaint::then(closed, 50ms, [&] { ++closedRuns; });
  delete closed;
  ASSERT_TRUE(waitUntil([&] { return hiddenRuns == 1 && closedRuns == 1; }));
}

}  // namespace
