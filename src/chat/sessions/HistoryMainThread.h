#pragma once

#include <QObject>

#include <chrono>
#include <functional>

// The history's delays: a test's scheduler, or a main-thread timer.
namespace HistoryMainThread {

using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

// Runs `step` after `delay` through `schedule`, or, when that is empty, on a main-thread timer
// that ends with `context`. Main thread.
void after(const DelayScheduler& schedule, QObject* context, std::chrono::milliseconds delay,
           std::function<void()> step);

}  // namespace HistoryMainThread
