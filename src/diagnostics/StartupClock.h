#pragma once

#include <QSet>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

class AppLogger;

// The milestones of start-up ("startup_begin", "startup_main_window_shown", ...) as "Startup"
// lines in the app log with the milliseconds since the kernel started the process, which the log
// upload carries to the service. The benchmarks' StartupProbe prints its own steps to standard
// output; both read the same elapsed time. Callable from any thread.
class StartupClock {
 public:
  // Milliseconds (with fractions) since the process started; none where it cannot be read.
  using Elapsed = std::function<std::optional<double>()>;

  StartupClock(AppLogger& logger, Elapsed elapsed);

  // Milestones marked once per process (the window and the first page may show again).
  static bool marksOnce(const QString& milestone);

  // Rounded to the nearest millisecond, halves away from zero.
  static qint64 roundedMilliseconds(double milliseconds);

  // Logs `milestone` with "since_launch_ms" (left out when the start is unknown); with `once`,
  // only the first mark with `once` in this process logs.
  void mark(const QString& milestone, bool once);

 private:
  AppLogger& logger_;
  Elapsed elapsed_;
  std::mutex lock_;
  QSet<QString> markedOnce_;
};
