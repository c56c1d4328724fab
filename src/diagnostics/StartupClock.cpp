#include "diagnostics/StartupClock.h"

#include "core/AppLogger.h"

#include <cmath>

StartupClock::StartupClock(AppLogger& logger, Elapsed elapsed)
    : logger_(logger), elapsed_(std::move(elapsed)) {}

bool StartupClock::marksOnce(const QString& milestone) {
  return milestone == QLatin1String("startup_main_window_shown") ||
         milestone == QLatin1String("startup_first_page_ready");
}

qint64 StartupClock::roundedMilliseconds(double milliseconds) {
  return std::llround(milliseconds);
}

void StartupClock::mark(const QString& milestone, bool once) {
  if (once) {
    const std::lock_guard guard(lock_);
    if (markedOnce_.contains(milestone)) return;
    markedOnce_.insert(milestone);
  }
  AppLogger::Extra extra;
  if (const std::optional<double> elapsed = elapsed_ ? elapsed_() : std::nullopt)
    extra.insert(QStringLiteral("since_launch_ms"),
                 QString::number(roundedMilliseconds(*elapsed)));
  logger_.log(QStringLiteral("Startup"), milestone, AppLogger::Level::info, extra);
}
