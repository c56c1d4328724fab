// The launch's incidents before the incident log exists: kept in memory with their moments, up to
// a bound, handed over in order when a log is bound, passed straight on after.
#include "core/LaunchIncidents.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

struct ListLog : LaunchIncidents::Log {
  void take(const LaunchIncidents::Entry& entry) override { taken.append(entry); }
  QList<LaunchIncidents::Entry> taken;
};

TEST(LaunchIncidents, WaitUpToTheirBoundAndAreHandedOverInOrderThenPassStraightOn) {
  ManualClock clock{1'800'000'000'000};
  LaunchIncidents incidents(clock);
  for (int i = 0; i < LaunchIncidents::keptAtMost + 6; ++i) {
    incidents.record(QStringLiteral("e%1").arg(i), LaunchIncidents::Severity::warn,
                     QStringLiteral("app"), QStringLiteral("c"), QStringLiteral("m"),
                     {{QStringLiteral("n"), QString::number(i)}});
    clock.advanceMSecs(1000);
  }
  EXPECT_FALSE(incidents.isBound());
  const QList<LaunchIncidents::Entry> waiting = incidents.waiting();
  ASSERT_EQ(waiting.size(), LaunchIncidents::keptAtMost);
  EXPECT_EQ(waiting.first().occurredAt, 1'800'000'000);
  EXPECT_EQ(waiting.last().eventName, QStringLiteral("e%1").arg(LaunchIncidents::keptAtMost - 1));

  auto log = std::make_shared<ListLog>();
  incidents.bind(log);
  EXPECT_TRUE(incidents.isBound());
  EXPECT_TRUE(incidents.waiting().isEmpty());
  ASSERT_EQ(log->taken.size(), LaunchIncidents::keptAtMost);
  for (int i = 0; i < log->taken.size(); ++i) {
    EXPECT_EQ(log->taken[i].eventName, QStringLiteral("e%1").arg(i));
    EXPECT_EQ(log->taken[i].occurredAt, 1'800'000'000 + i);
    EXPECT_EQ(log->taken[i].dimensions.value(QStringLiteral("n")), QString::number(i));
  }

  incidents.record(QStringLiteral("after"), LaunchIncidents::Severity::info, {}, {}, {});
  EXPECT_EQ(log->taken.last().eventName, QStringLiteral("after"));
  EXPECT_TRUE(incidents.waiting().isEmpty());

  // Unbound again (the log goes), entries wait again.
  incidents.bind(nullptr);
  incidents.record(QStringLiteral("later"), LaunchIncidents::Severity::info, {}, {}, {});
  EXPECT_EQ(log->taken.size(), LaunchIncidents::keptAtMost + 1);
  EXPECT_EQ(incidents.waiting().size(), 1);
}

}  // namespace
