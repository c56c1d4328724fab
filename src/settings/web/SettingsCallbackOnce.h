#pragma once

#include "core/Background.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

// The waiter of one completion-based request: the first value delivered (from any thread) goes
// on to the continuation on the main thread; every later one is dropped.
template <typename T>
class SettingsCallbackOnce {
 public:
  using Continuation = std::function<void(T)>;

  SettingsCallbackOnce(QObject* context, Continuation continuation)
      : context_(context), continuation_(std::move(continuation)) {}

  void resume(T value) {
    Continuation taken;
    {
      std::lock_guard<std::mutex> guard(lock_);
      taken = std::exchange(continuation_, nullptr);
    }
    if (!taken) return;
    postToMain(context_, [taken = std::move(taken), value = std::move(value)]() mutable {
      taken(std::move(value));
    });
  }

 private:
  QPointer<QObject> context_;
  std::mutex lock_;
  Continuation continuation_;
};

using SettingsDelayScheduler =
    std::function<void(std::chrono::milliseconds, std::function<void()>)>;

// Waits for `start`'s completion at most `timeout`, then goes on with `fallback`: `done` hears
// the first of the two, on the main thread while `context` lives. `start` runs at once, after
// the fallback is scheduled; a late completion is dropped.
template <typename T>
void awaitValue(QObject* context, const SettingsDelayScheduler& schedule, T fallback,
                std::chrono::milliseconds timeout,
                std::function<void(std::function<void(T)>)> start, std::function<void(T)> done) {
  auto once = std::make_shared<SettingsCallbackOnce<T>>(context, std::move(done));
  schedule(timeout, [once, fallback = std::move(fallback)] { once->resume(fallback); });
  start([once](T value) { once->resume(std::move(value)); });
}
