// The startup milestones as the shared logger writes them.
#include "diagnostics/StartupClock.h"

#include "core/AppLogger.h"
#include "support/LogCapture.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

TEST(StartupClockTest, OnceRuleAndTheElapsedMilliseconds) {
  const LogCapture capture(QStringLiteral("Startup"));
  StartupClock clock(AppLogger::shared(), [] { return std::optional<double>(1234.5); });
  for (int i = 0; i < 3; ++i) clock.mark(QStringLiteral("startup_main_window_shown"), true);
  clock.mark(QStringLiteral("startup_begin"), false);
  clock.mark(QStringLiteral("startup_begin"), false);
  // A mark without the rule does not count for it.
  clock.mark(QStringLiteral("startup_begin"), true);
  EXPECT_EQ(capture.messages(), QStringList({"startup_main_window_shown", "startup_begin",
                                             "startup_begin", "startup_begin"}));
  const LogCapture::Line line = capture.lines().first();
  EXPECT_EQ(line.level, QStringLiteral("info"));
  EXPECT_EQ(line.json[QStringLiteral("extra")][QStringLiteral("since_launch_ms")].toString(),
            QStringLiteral("1235"));
}

TEST(StartupClockTest, WithoutTheProcessStartTheLineHasNoElapsedTime) {
  const LogCapture capture(QStringLiteral("Startup"));
  StartupClock(AppLogger::shared(), [] {
    return std::nullopt;
  }).mark(QStringLiteral("startup_theme_applied"), false);
  ASSERT_EQ(capture.lines().size(), 1);
  EXPECT_FALSE(capture.lines()[0].json[QStringLiteral("extra")].toObject().contains(
      QStringLiteral("since_launch_ms")));
}

TEST(StartupClockTest, RoundingTable) {
  const std::pair<double, qint64> cases[] = {{0.49, 0},  {0.5, 1},   {10.4999, 10},
                                             {10.5, 11}, {-0.5, -1}, {-2.4, -2}};
  for (const auto& [elapsed, rounded] : cases)
    EXPECT_EQ(StartupClock::roundedMilliseconds(elapsed), rounded) << elapsed;
  EXPECT_TRUE(StartupClock::marksOnce(QStringLiteral("startup_first_page_ready")));
  EXPECT_FALSE(StartupClock::marksOnce(QStringLiteral("startup_begin")));
}

}  // namespace
