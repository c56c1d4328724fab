#pragma once

#include "agent/server/NativeActionLimits.h"
#include "core/CallOnMainThread.h"

#include <functional>
#include <optional>

// Runs `job` on the main thread (at once when already there) and gives its value; none when
// the main thread did not get to it in the local actions' time.
template <typename T>
std::optional<T> callOnMainThread(std::function<T()> job) {
  return callOnMainThread<T>(std::move(job), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 NativeActionLimits::mainThreadWait));
}
