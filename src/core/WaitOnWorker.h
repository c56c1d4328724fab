#pragma once

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

// Runs `start` on the thread of `owner` and waits at most `timeout` for the value it delivers;
// `fallback` when the time passes or when called on the owner's thread itself, whose event
// loop must stay free to deliver the reply. For worker threads that must block on an outcome.
template <typename T>
T waitOnWorker(QObject& owner, std::chrono::milliseconds timeout, T fallback,
               std::function<void(std::function<void(T)>)> start) {
  if (QThread::currentThread() == owner.thread()) return fallback;
  // Shared with the completion, which may still come after the waiter gave up.
  struct Wait {
    QSemaphore done;
    T value;
  };
  const auto wait = std::make_shared<Wait>();
  wait->value = fallback;
  QMetaObject::invokeMethod(
      &owner,
      [wait, start = std::move(start)] {
        start([wait](T value) {
          wait->value = std::move(value);
          wait->done.release();
        });
      },
      Qt::QueuedConnection);
  if (!wait->done.tryAcquire(1, static_cast<int>(timeout.count()))) return fallback;
  return wait->value;
}
