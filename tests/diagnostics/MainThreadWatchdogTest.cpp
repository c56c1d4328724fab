// The hang watchdog's decisions on an injected clock, its thread as the system names it, and
// logind's sleep notice on a bus of the test's own while the main thread is blocked.
#include "diagnostics/MainThreadWatchdog.h"

#include "support/LogCapture.h"
#include "support/PrivateBus.h"
#include "support/ServedOnBus.h"
#include "support/TestEnvironment.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Stamps every 2 s except in [stallFrom, stallTo), checks every 3 s from `firstCheck`; the lines
// logged, each as "<level> <message>".
QStringList runHangChecks(double stallFrom, double stallTo, double until,
                          const std::function<void(HangCheck&, double)>& at = {}) {
  HangCheck check(0);
  check.begin(30);
  QStringList lines;
  double nextStamp = 2;
  for (double now = 33; now <= until; now += 3) {
    for (; nextStamp <= now; nextStamp += 2)
      if (nextStamp < stallFrom || nextStamp >= stallTo) check.stamp(nextStamp);
    if (at) at(check, now);
    if (const auto line = check.check(now))
      lines << (line->level == AppLogger::Level::error ? QStringLiteral("error ")
                                                       : QStringLiteral("warn ")) +
                   line->message +
                   (line->extra.isEmpty() ? QString()
                                          : QLatin1Char(' ') + line->extra.value("lag_seconds"));
  }
  return lines;
}

TEST(MainThreadWatchdogTest, HangsAreReportedOnceAndTheirEndOnce) {
  struct Case {
    const char* name;
    double stallFrom, stallTo, until;
    QStringList lines;
  };
  const Case cases[] = {
      {"no stall", 1e9, 1e9, 120, {}},
      // Last stamp at 38; checks at 51 (lag 13) report, 63 stays quiet, 66 sees the stamp at 64.
      {"25 s stall", 39, 64, 90, {"error 主线程卡死 13s 未响应 13", "warn 主线程已恢复（曾卡死）"}},
      // Last stamp at 40; the check at 48 sees a lag of 8 s, 51 one of 11 s.
      {"a shorter stall",
       41,
       60,
       150,
       {"error 主线程卡死 11s 未响应 11", "warn 主线程已恢复（曾卡死）"}},
      {"nothing before the first check", 0, 32, 36, {}},
  };
  for (const Case& test : cases)
    EXPECT_EQ(runHangChecks(test.stallFrom, test.stallTo, test.until), test.lines) << test.name;

  // Two hangs in one run: both reported.
  HangCheck twice(0);
  twice.begin(0);
  QStringList levels;
  for (const double now : {3.0, 6.0, 9.0, 12.0})
    if (const auto line = twice.check(now)) levels << line->message;
  twice.stamp(12);
  for (const double now : {15.0, 18.0, 21.0, 24.0, 27.0})
    if (const auto line = twice.check(now)) levels << line->message;
  EXPECT_EQ(levels, QStringList({"主线程卡死 12s 未响应", "主线程已恢复（曾卡死）",
                                 "主线程卡死 12s 未响应"}));
}

TEST(MainThreadWatchdogTest, ThresholdSleepAndSuspension) {
  // Exactly 10 s is no hang, 10.5 s is.
  HangCheck edge(0);
  edge.begin(8);
  EXPECT_FALSE(edge.check(10));
  edge.begin(8.5);
  EXPECT_TRUE(edge.check(10.5));

  // A will-sleep notice suppresses the checks until the wake's grace is over.
  HangCheck asleep(0);
  asleep.begin(0);
  asleep.willSleep(1);
  for (double now = 3; now <= 30; now += 3) EXPECT_FALSE(asleep.check(now)) << now;
  asleep.didWake(31);
  EXPECT_FALSE(asleep.check(33));  // within the wake's 10 s
  EXPECT_FALSE(asleep.check(36));
  EXPECT_TRUE(asleep.check(44)) << "no stamp since the wake at 31";

  // A gap of more than 9 s between checks ends a reported hang without the recovery line.
  HangCheck gap(0);
  gap.begin(9);
  EXPECT_TRUE(gap.check(12));
  EXPECT_FALSE(gap.check(30)) << "the process was stopped";
  gap.stamp(36);
  EXPECT_FALSE(gap.check(37)) << "no recovery line after a gap";
}

TEST(MainThreadWatchdogTest, ItsThreadCarriesANameLinuxKeeps) {
  MainThreadWatchdog watchdog(AppLogger::shared(), &MainThreadWatchdog::monotonicSeconds,
                              {.firstCheckMSecs = 60'000});
  watchdog.start();
  const auto named = [] {
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
      if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "MainThreadWatch")
        return true;
    }
    return false;
  };
  EXPECT_TRUE(waitUntil(named));
}

// A clock the test sets, which tells apart the reads of the checking thread (the first thread
// but the main one to read it) from any other thread's. Waits block the main thread, so that
// nothing is delivered to it meanwhile.
class BlockingClock {
 public:
  double read() {
    const std::lock_guard guard(lock_);
    const std::thread::id reader = std::this_thread::get_id();
    if (reader != main_) {
      if (checker_ == std::thread::id()) checker_ = reader;
      ++(reader == checker_ ? checks_ : otherReads_);
      changed_.notify_all();
    }
    return now_;
  }
  // Sets the time and waits until a check has read it.
  bool checkAt(double now) {
    std::unique_lock lock(lock_);
    now_ = now;
    const int checks = checks_;
    return waitFor(lock, [&] { return checks_ > checks; });
  }
  bool waitForOtherRead() {
    std::unique_lock lock(lock_);
    return waitFor(lock, [&] { return otherReads_ > 0; });
  }

 private:
  template <typename Done>
  bool waitFor(std::unique_lock<std::mutex>& lock, Done done) {
    return changed_.wait_for(lock, std::chrono::seconds(5), done);
  }

  std::mutex lock_;
  std::condition_variable changed_;
  const std::thread::id main_ = std::this_thread::get_id();
  std::thread::id checker_;
  int checks_ = 0;
  int otherReads_ = 0;
  double now_ = 0;
};

TEST(MainThreadWatchdogTest, ASleepNoticeReachesTheCheckWhileTheMainThreadHangs) {
  PrivateBus bus;
  ASSERT_EQ(bus.start(), QString());
  ServedOnBus logind(QStringLiteral("logind"));
  ASSERT_TRUE(logind.serve(bus.address(), {}, QStringLiteral("org.freedesktop.login1")));
  const QDBusConnection watched =
      QDBusConnection::connectToBus(bus.address(), QStringLiteral("watchdog"));
  {
    BlockingClock clock;
    const LogCapture log(QStringLiteral("MainThreadWatchdog"));
    MainThreadWatchdog watchdog(
        AppLogger::shared(), [&clock] { return clock.read(); },
        {.stampMSecs = 60'000, .extraStampMSecs = 60'000, .firstCheckMSecs = 0, .checkMSecs = 5},
        watched);
    watchdog.start();
    // A call on the watchdog's connection: the daemon has its match rule once this answers.
    ASSERT_TRUE(watched.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")));
    ASSERT_TRUE(clock.checkAt(0));

    // From here the main thread runs no event until the end of the sleep.
    QDBusMessage sleeping = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"));
    sleeping << true;
    ASSERT_TRUE(QDBusConnection(QStringLiteral("logind")).send(sleeping));
    EXPECT_TRUE(clock.waitForOtherRead()) << "the notice did not arrive while the main thread hung";
    // A minute without a stamp, in steps the checks do not take for a suspension.
    for (double now = 3; now <= 60; now += 3) ASSERT_TRUE(clock.checkAt(now));
    EXPECT_EQ(log.messages(), QStringList());
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("watchdog"));
}

}  // namespace
