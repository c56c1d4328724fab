#include "diagnostics/MainThreadWatchdog.h"

#include <QDBusConnection>

#include <chrono>
#include <cmath>

#include <pthread.h>

HangCheck::HangCheck(double now) : lastTick_(now), previousCheck_(now) {}

void HangCheck::didWake(double now) {
  lastTick_ = now;
  suppressUntil_ = now + graceAfterWake;
}

std::optional<HangCheck::Line> HangCheck::check(double now) {
  const double previous = previousCheck_;
  previousCheck_ = now;
  if (now - previous > suspensionGap) {
    // The process was stopped between two checks: no lag to judge, and no recovery line.
    lastTick_ = now;
    suppressUntil_ = now + graceAfterGap;
    reported_ = false;
    return std::nullopt;
  }
  if (now <= suppressUntil_) return std::nullopt;
  const double lag = now - lastTick_;
  if (lag > threshold) {
    if (reported_) return std::nullopt;
    reported_ = true;
    const QString seconds = QString::number(qint64(std::floor(lag)));
    return Line{AppLogger::Level::error,
                QStringLiteral("主线程卡死 ") + seconds + QStringLiteral("s 未响应"),
                {{QStringLiteral("hang"), QStringLiteral("main_thread")},
                 {QStringLiteral("lag_seconds"), seconds}}};
  }
  if (!reported_) return std::nullopt;
  reported_ = false;
  return Line{AppLogger::Level::warn, QStringLiteral("主线程已恢复（曾卡死）"), {}};
}

MainThreadWatchdog::MainThreadWatchdog(AppLogger& logger, Now now, Timing timing, QObject* parent)
    : QObject(parent), logger_(logger), now_(std::move(now)), timing_(timing), check_(now_()) {}

MainThreadWatchdog::MainThreadWatchdog(AppLogger& logger, QObject* parent)
    : MainThreadWatchdog(logger, &MainThreadWatchdog::monotonicSeconds, Timing{}, parent) {}

MainThreadWatchdog::~MainThreadWatchdog() {
  {
    const std::lock_guard guard(stopLock_);
    stopping_ = true;
  }
  stopped_.notify_all();
  if (thread_.joinable()) thread_.join();
}

double MainThreadWatchdog::monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void MainThreadWatchdog::start() {
  if (thread_.joinable()) return;
  stampTimer_.setInterval(timing_.stampMSecs);
  connect(&stampTimer_, &QTimer::timeout, this, [this] { check_.stamp(now_()); });
  stampTimer_.start();
  QTimer::singleShot(timing_.extraStampMSecs, this, [this] { check_.stamp(now_()); });
  // logind tells before the machine sleeps (true) and after it woke (false).
  QDBusConnection::systemBus().connect(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
      SLOT(prepareForSleep(bool)));
  thread_ = std::thread([this] { checkLoop(); });
}

void MainThreadWatchdog::prepareForSleep(bool sleeping) {
  if (sleeping)
    check_.willSleep(now_());
  else
    check_.didWake(now_());
}

void MainThreadWatchdog::checkLoop() {
  pthread_setname_np(pthread_self(), "MainThreadWatch");
  std::unique_lock lock(stopLock_);
  const auto waitFor = [&](int msecs) {
    return !stopped_.wait_for(lock, std::chrono::milliseconds(msecs), [this] { return stopping_; });
  };
  if (!waitFor(timing_.firstCheckMSecs)) return;
  check_.begin(now_());
  while (waitFor(timing_.checkMSecs)) {
    if (const std::optional<HangCheck::Line> line = check_.check(now_()))
      logger_.log(QStringLiteral("MainThreadWatchdog"), line->message, line->level, line->extra);
  }
}
