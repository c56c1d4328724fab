#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

// The way back to the main thread for the history's work done on workers, and its delays.
namespace HistoryMainThread {

using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

// Runs `step` on the main thread in a later turn of its event loop, unless `guard` is gone by
// then. Callable from any thread; the guard is read only on the main thread.
void post(QPointer<QObject> guard, std::function<void()> step);

// Runs `step` after `delay` through `schedule`, or, when that is empty, on a main-thread timer
// that ends with `context`. Main thread.
void after(const DelayScheduler& schedule, QObject* context, std::chrono::milliseconds delay,
           std::function<void()> step);

}  // namespace HistoryMainThread
