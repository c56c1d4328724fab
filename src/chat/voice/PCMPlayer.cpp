#include "chat/voice/PCMPlayer.h"

#include "chat/voice/AudioDevice.h"

#include <QPointer>

PCMPlayer::PCMPlayer(DeviceFactory makeDevice, QObject* parent)
    : QObject(parent), makeDevice_(std::move(makeDevice)), queue_(new QObject) {
  thread_.setObjectName(QStringLiteral("com.velto.pcmplayer"));
  queue_->moveToThread(&thread_);
  thread_.start();
}

PCMPlayer::~PCMPlayer() {
  QMetaObject::invokeMethod(
      queue_,
      [this] {
        if (device_) device_->stop();
        device_.reset();
        delete queue_;
      },
      Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

void PCMPlayer::enqueue(const QByteArray& chunk) {
  if (chunk.isEmpty()) return;
  {
    QMutexLocker lock(&flagLock_);
    ++outstanding_;
  }
  QMetaObject::invokeMethod(queue_, [this, chunk] { enqueueOnQueue(chunk); });
}

void PCMPlayer::stop() {
  QMetaObject::invokeMethod(queue_, [this] { stopOnQueue(); });
}

bool PCMPlayer::hasPendingAudio() const {
  QMutexLocker lock(&flagLock_);
  return outstanding_ > 0;
}

void PCMPlayer::settle(int chunks) {
  QMutexLocker lock(&flagLock_);
  outstanding_ = std::max(0, outstanding_ - chunks);
}

bool PCMPlayer::playing() const {
  QMutexLocker lock(&flagLock_);
  return playing_;
}

void PCMPlayer::setOnFinished(std::function<void()> onFinished) {
  QMutexLocker lock(&finishedLock_);
  onFinished_ = std::move(onFinished);
}

void PCMPlayer::flush() {
  if (QThread::currentThread() == &thread_) return;
  QMetaObject::invokeMethod(
      queue_, [] {}, Qt::BlockingQueuedConnection);
}

bool PCMPlayer::startIfNeeded() {
  if (started_) return true;
  if (!device_ && makeDevice_) device_ = makeDevice_();
  if (!device_ || !device_->start()) return false;
  started_ = true;
  scheduledCount_ = 0;
  QMutexLocker lock(&flagLock_);
  playing_ = true;
  return true;
}

void PCMPlayer::enqueueOnQueue(const QByteArray& chunk) {
  if (!startIfNeeded()) {
    settle(1);
    return;
  }
  QByteArray combined;
  if (leftoverByte_) combined.append(*leftoverByte_);
  leftoverByte_.reset();
  combined.append(chunk);
  if (combined.size() % 2 == 1) {
    leftoverByte_ = combined.back();
    combined.chop(1);
  }
  if (combined.size() < 2) {
    settle(1);
    return;
  }
  ++scheduledCount_;
  const quint64 generation = generation_;
  device_->schedule(combined, [this, generation] {
    // Device reports may come from elsewhere; the count changes on the queue only.
    QMetaObject::invokeMethod(queue_, [this, generation] { finishOne(generation); });
  });
}

void PCMPlayer::finishOne(quint64 generation) {
  if (generation != generation_) return;
  --scheduledCount_;
  settle(1);
  if (scheduledCount_ != 0 || !started_) return;
  std::function<void()> onFinished;
  {
    QMutexLocker lock(&finishedLock_);
    onFinished = onFinished_;
  }
  if (onFinished) QMetaObject::invokeMethod(this, onFinished, Qt::QueuedConnection);
}

void PCMPlayer::stopOnQueue() {
  if (!started_) return;
  device_->stop();
  settle(scheduledCount_);
  ++generation_;
  started_ = false;
  scheduledCount_ = 0;
  leftoverByte_.reset();
  QMutexLocker lock(&flagLock_);
  playing_ = false;
}
