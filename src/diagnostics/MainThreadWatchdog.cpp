#include "diagnostics/MainThreadWatchdog.h"

#include <QDBusConnection>

#include <chrono>
#include <cmath>

#include <pthread.h>

namespace {

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString prepareForSleepSignal = QStringLiteral("PrepareForSleep");

}  // namespace

// Lives on the notices' thread: the bus delivers logind's signal there, not to the main thread.
class SleepNoticeReceiver : public QObject {
  Q_OBJECT

 public:
  explicit SleepNoticeReceiver(std::function<void(bool)> notice) : notice_(std::move(notice)) {}

 public slots:
  void prepareForSleep(bool sleeping) { notice_(sleeping); }

 private:
  std::function<void(bool)> notice_;
};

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

MainThreadWatchdog::MainThreadWatchdog(AppLogger& logger, Now now, Timing timing,
                                       std::optional<QDBusConnection> sleepBus, QObject* parent)
    : QObject(parent),
      logger_(logger),
      now_(std::move(now)),
      timing_(timing),
      check_(now_()),
      sleepBus_(std::move(sleepBus)) {}

MainThreadWatchdog::MainThreadWatchdog(AppLogger& logger, QObject* parent)
    : MainThreadWatchdog(logger, &MainThreadWatchdog::monotonicSeconds, Timing{}, std::nullopt,
                         parent) {}

MainThreadWatchdog::~MainThreadWatchdog() {
  {
    const std::lock_guard guard(stopLock_);
    stopping_ = true;
  }
  stopped_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (!notices_) return;
  sleepBus_->disconnect(login1Service, login1Path, login1Manager, prepareForSleepSignal,
                        notices_.get(), SLOT(prepareForSleep(bool)));
  noticeThread_.quit();
  noticeThread_.wait();
  notices_.reset();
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
  if (!sleepBus_) sleepBus_ = QDBusConnection::systemBus();
  if (sleepBus_->isConnected()) {
    notices_ =
        std::make_unique<SleepNoticeReceiver>([this](bool sleeping) { prepareForSleep(sleeping); });
    noticeThread_.setObjectName(QStringLiteral("SleepNotices"));
    notices_->moveToThread(&noticeThread_);
    noticeThread_.start();
    sleepBus_->connect(login1Service, login1Path, login1Manager, prepareForSleepSignal,
                       notices_.get(), SLOT(prepareForSleep(bool)));
  }
  thread_ = std::thread([this] { checkLoop(); });
}

void MainThreadWatchdog::prepareForSleep(bool sleeping) {
  const std::lock_guard guard(checkLock_);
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
  {
    const std::lock_guard guard(checkLock_);
    check_.begin(now_());
  }
  while (waitFor(timing_.checkMSecs)) {
    std::optional<HangCheck::Line> line;
    {
      const std::lock_guard guard(checkLock_);
      line = check_.check(now_());
    }
    if (line)
      logger_.log(QStringLiteral("MainThreadWatchdog"), line->message, line->level, line->extra);
  }
}

#include "MainThreadWatchdog.moc"
