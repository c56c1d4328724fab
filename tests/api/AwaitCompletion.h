#pragma once

#include "support/TestEnvironment.h"

#include <functional>
#include <memory>
#include <optional>

namespace velto::test {

// Starts an operation with a completion that keeps what it receives and spins the event loop
// until it came; none when it did not come in time.
template <typename T>
std::optional<T> awaitCompletion(const std::function<void(std::function<void(const T&)>)>& start) {
  // Shared, so that a completion arriving after the wait gave up writes nowhere dangerous.
  const auto received = std::make_shared<std::optional<T>>();
  start([received](const T& value) { *received = value; });
  waitUntil([received] { return received->has_value(); });
  return *received;
}

}  // namespace velto::test
