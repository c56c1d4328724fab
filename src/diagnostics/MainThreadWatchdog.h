#pragma once

#include "core/AppLogger.h"

#include <QDBusConnection>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// The decisions of the hang watchdog, on seconds of a monotonic clock (a suspended machine does
// not advance it, so sleep is never a lag): the main thread stamps, a thread of its own checks
// every few seconds. A lag above 10 s is one hang, reported once, and its end once. Stamps may
// come from any thread; sleep notices and checks are taken under one lock of the caller's.
class HangCheck {
 public:
  static constexpr double threshold = 10;
  static constexpr double suspensionGap = 9;
  static constexpr double graceAfterGap = 5;
  static constexpr double graceAfterWake = 10;
  static constexpr double suppressedWhileAsleep = 86'400;

  struct Line {
    AppLogger::Level level;
    QString message;
    AppLogger::Extra extra;
    bool operator==(const Line&) const = default;
  };

  // The first check is compared with `now`.
  explicit HangCheck(double now);

  // The checks start: the first one is compared with `now`.
  void begin(double now) { previousCheck_ = now; }
  void stamp(double now) { lastTick_ = now; }
  void willSleep(double now) { suppressUntil_ = now + suppressedWhileAsleep; }
  void didWake(double now);
  // One check; the line to log, if any.
  std::optional<Line> check(double now);

 private:
  std::atomic<double> lastTick_;
  std::atomic<double> suppressUntil_{0};
  bool reported_ = false;
  double previousCheck_;
};

// The watchdog of the main thread: a 2-second stamp on the main thread and a background thread
// ("MainThreadWatch", within Linux's 15 bytes) that checks every 3 s after a first 30 s and logs
// with the tag "MainThreadWatchdog". Sleep notices come from logind's PrepareForSleep where the
// system bus (or the bus given) answers, heard on a thread of their own ("SleepNotices"), so a
// sleep that begins while the main thread hangs still reaches the check in time.
class SleepNoticeReceiver;

class MainThreadWatchdog : public QObject {
  Q_OBJECT

 public:
  struct Timing {
    int stampMSecs = 2000;
    int extraStampMSecs = 3000;
    int firstCheckMSecs = 30'000;
    int checkMSecs = 3000;
  };
  // Seconds of the monotonic clock.
  using Now = std::function<double()>;

  MainThreadWatchdog(AppLogger& logger, Now now, Timing timing,
                     std::optional<QDBusConnection> sleepBus = std::nullopt,
                     QObject* parent = nullptr);
  explicit MainThreadWatchdog(AppLogger& logger, QObject* parent = nullptr);
  // Ends the checking thread (the app's services end with the process; tests end sooner).
  ~MainThreadWatchdog() override;

  static double monotonicSeconds();

  // Once, on the main thread.
  void start();

 private:
  void prepareForSleep(bool sleeping);
  void checkLoop();

  AppLogger& logger_;
  Now now_;
  Timing timing_;
  HangCheck check_;
  // Orders the sleep notices with the checks.
  std::mutex checkLock_;
  QTimer stampTimer_;
  std::optional<QDBusConnection> sleepBus_;
  QThread noticeThread_;
  std::unique_ptr<SleepNoticeReceiver> notices_;
  std::thread thread_;
  std::mutex stopLock_;
  std::condition_variable stopped_;
  bool stopping_ = false;
};
