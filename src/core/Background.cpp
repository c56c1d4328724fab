#include "core/Background.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace {

// Waits for the blocking actions still running when the application ends, as it does for the
// global pool, so none outlives the objects it reports to.
void waitForBlockingActions() {
  backgroundThreadPool(BackgroundPool::blocking).waitForDone();
}

QThreadPool* makeBlockingPool() {
  auto* pool = new QThreadPool;
  pool->setObjectName(QStringLiteral("BlockingPool"));
  pool->setMaxThreadCount(blockingPoolThreads);
  qAddPostRoutine(waitForBlockingActions);
  return pool;
}

}  // namespace

QThreadPool& backgroundThreadPool(BackgroundPool pool) {
  if (pool == BackgroundPool::ui) return *QThreadPool::globalInstance();
  static QThreadPool* const blocking = makeBlockingPool();
  return *blocking;
}

void BackgroundDetail::queueOnMain(std::function<void()> step) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(step), Qt::QueuedConnection);
}

void BackgroundDetail::start(BackgroundPool pool, std::function<void()> job) {
  backgroundThreadPool(pool).start(std::move(job));
}

void BackgroundDetail::afterOnMain(QObject* owner, std::chrono::milliseconds delay,
                                   std::function<void()> step) {
  QTimer::singleShot(delay, owner, std::move(step));
}

SerialQueue::SerialQueue(const QString& name, Priority priority)
    : worker_(std::make_unique<QThreadPool>()) {
  worker_->setMaxThreadCount(1);
  if (priority == Priority::low) worker_->setThreadPriority(QThread::LowPriority);
  if (!name.isEmpty()) worker_->setObjectName(name);
}

SerialQueue::~SerialQueue() {
  worker_->waitForDone();
}

void SerialQueue::run(std::function<void()> job) {
  worker_->start(std::move(job));
}

void SerialQueue::waitForIdle() {
  worker_->waitForDone();
}

bool SerialQueue::waitForIdle(int msecs) {
  return worker_->waitForDone(msecs);
}

void SerialQueue::dropQueued() {
  worker_->clear();
}
