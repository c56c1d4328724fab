#pragma once

#include <QPointer>

#include <utility>

// A continuation of work an object started, run only while the object lives: the reply of a
// request, a timer's or a worker's callback that may come back after the object is gone. It
// takes whatever the callback is called with and hands it on; `step` says nothing about the
// object's lifetime any more.
template <class Object, class Step>
auto guarded(Object* object, Step step) {
  return [object = QPointer<Object>(object), step = std::move(step)](auto&&... args) mutable {
    if (object) step(std::forward<decltype(args)>(args)...);
  };
}

// The same, and only while `still(object)` holds when the callback comes: the identity that
// started the work is still signed in, the record it was for still live.
template <class Object, class Still, class Step>
auto guarded(Object* object, Still still, Step step) {
  return [object = QPointer<Object>(object), still = std::move(still),
          step = std::move(step)](auto&&... args) mutable {
    if (object && still(*object)) step(std::forward<decltype(args)>(args)...);
  };
}
