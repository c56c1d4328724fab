#pragma once

#include "core/MainThreadCheck.h"

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

// What a blocking wait on another thread's job gave.
template <typename T>
struct WaitedValue {
  T value;
  // The deadline passed before the job delivered: `value` is then what the cancelled job
  // delivered within its grace, or the fallback.
  bool deadlinePassed = false;
};

// The one way a worker thread blocks on an asynchronous job. Runs `start` on the event loop of
// `owner`'s thread and waits at most `timeout` for the value it delivers (the first one
// counts). When the time passes, runs `abort` there, when given, to cancel the job, and waits at
// most `abortGrace` for what the cancelled job delivers; `fallback` when nothing came. A job
// whose deadline passed before `owner`'s thread got to it is not started.
//
// Refused, with the fallback at once and nothing started, on `owner`'s thread, whose event loop
// must stay free to deliver the value, and on the main thread, which never blocks.
template <typename T>
WaitedValue<T> waitOnWorker(QObject& owner, std::chrono::milliseconds timeout, T fallback,
                            std::function<void(std::function<void(T)>)> start,
                            std::function<void()> abort = {},
                            std::chrono::milliseconds abortGrace = std::chrono::milliseconds(0)) {
  if (QThread::currentThread() == owner.thread() || MainThreadCheck::isMainThread())
    return {std::move(fallback), false};
  // Shared with the job, which may still deliver after the waiter gave up.
  struct Wait {
    std::atomic<bool> expired = false;
    std::atomic<bool> delivered = false;
    T value;
    QSemaphore done;
  };
  const auto wait = std::make_shared<Wait>();
  QMetaObject::invokeMethod(
      &owner,
      [wait, start = std::move(start)] {
        if (wait->expired) return;
        start([wait](T value) {
          if (wait->delivered.exchange(true)) return;
          wait->value = std::move(value);
          wait->done.release();
        });
      },
      Qt::QueuedConnection);
  const auto waitFor = [&wait](std::chrono::milliseconds span) {
    return wait->done.tryAcquire(
        1, static_cast<int>(std::clamp<qint64>(span.count(), 0, std::numeric_limits<int>::max())));
  };
  if (waitFor(timeout)) return {std::move(wait->value), false};
  wait->expired = true;
  if (abort) {
    QMetaObject::invokeMethod(&owner, std::move(abort), Qt::QueuedConnection);
    if (waitFor(abortGrace)) return {std::move(wait->value), true};
  }
  return {std::move(fallback), true};
}
