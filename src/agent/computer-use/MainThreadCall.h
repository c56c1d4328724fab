#pragma once

#include "agent/server/NativeActionLimits.h"
#include "core/MainThreadCheck.h"
#include "core/WaitOnWorker.h"

#include <QCoreApplication>

#include <functional>
#include <optional>

// Runs `job` on the main thread (at once when already there) and gives its value; none when
// the main thread did not get to it in time.
template <typename T>
std::optional<T> callOnMainThread(std::function<T()> job) {
  if (MainThreadCheck::isMainThread()) return job();
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return std::nullopt;
  return waitOnWorker<std::optional<T>>(
             *app,
             std::chrono::duration_cast<std::chrono::milliseconds>(
                 NativeActionLimits::mainThreadWait),
             std::nullopt,
             [job = std::move(job)](std::function<void(std::optional<T>)> deliver) {
               deliver(job());
             })
      .value;
}
