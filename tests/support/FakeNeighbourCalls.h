#pragma once

#include <functional>
#include <utility>

// The recording fakes' two moves: answer with what the test set, else with the unbound answer;
// and tell the test, when it listens.
namespace FakeNeighbourCalls {

template <class R, class... A, class... B>
R ask(const std::function<R(A...)>& answer, R otherwise, B&&... args) {
  return answer ? answer(std::forward<B>(args)...) : otherwise;
}

template <class... A, class... B>
void tell(const std::function<void(A...)>& hook, B&&... args) {
  if (hook) hook(std::forward<B>(args)...);
}

}  // namespace FakeNeighbourCalls
