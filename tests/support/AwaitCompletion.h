#pragma once

// Waiting in a test for an operation that completes through a callback: awaitCompletion when
// the test only waits, Completion when it acts between the start and the wait, and
// completionAtOnce for an operation that must complete before it returns. None of them lets a
// callback write into a local variable of the test.

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

// What an operation's completion delivered. The value lives in storage that the completion
// shares, so a completion that comes after the test stopped waiting writes there, never into
// a stack frame that has returned. `Completion<>` stands for a completion without arguments.
template <typename T = void>
class Completion {
 public:
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  // The completion to hand to the operation; each call keeps its value, replacing the last.
  auto receiver() const {
    if constexpr (std::is_void_v<T>) {
      return std::function<void()>([state = state_] { state->keep(std::monostate()); });
    } else {
      return std::function<void(const T&)>(
          [state = state_](const T& value) { state->keep(value); });
    }
  }

  bool arrived() const { return state_->calls > 0; }
  int calls() const { return state_->calls; }
  // The last value delivered; none before the first.
  const std::optional<Value>& value() const { return state_->value; }

  // Spins the event loop until the completion came or `timeout` passed; whether it came.
  [[nodiscard]] bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
    return waitUntil([state = state_] { return state->calls > 0; }, timeout);
  }

 private:
  struct State {
    void keep(const Value& delivered) {
      value = delivered;
      ++calls;
    }
    std::optional<Value> value;
    int calls = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Starts an operation with a completion and spins the event loop until it came; what it
// delivered. A completion that does not come in time fails the test and gives none.
template <typename T>
std::optional<T> awaitCompletion(const std::function<void(std::function<void(const T&)>)>& start,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  Completion<T> completion;
  start(completion.receiver());
  if (!completion.wait(timeout)) ADD_FAILURE() << "the completion did not come in time";
  return completion.value();
}

// Starts an operation that must complete before it returns; what it delivered, or none when
// it did not. A completion that comes later still writes only into shared storage.
template <typename T>
std::optional<T> completionAtOnce(const std::function<void(std::function<void(const T&)>)>& start) {
  Completion<T> completion;
  start(completion.receiver());
  return completion.value();
}
