#pragma once

#include "core/MainThreadCheck.h"
#include "core/WaitOnWorker.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <optional>

// Runs `job` on the main thread (in place when already there) and gives its value; none when
// the main thread did not get to it within `deadline`, in which case it never runs.
template <typename T>
std::optional<T> callOnMainThread(std::function<T()> job, std::chrono::milliseconds deadline) {
  if (MainThreadCheck::isMainThread()) return job();
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return std::nullopt;
  return waitOnWorker<std::optional<T>>(
             *app, deadline, std::nullopt,
             [job = std::move(job)](std::function<void(std::optional<T>)> deliver) {
               deliver(job());
             })
      .value;
}
