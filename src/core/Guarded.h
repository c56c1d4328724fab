#pragma once

#include <QPointer>

#include <concepts>
#include <utility>

// A continuation of work an object started, run only while the object lives: the reply of a
// request, a timer's or a worker's callback that may come back after the object is gone. It
// takes whatever the callback is called with and hands it on; `step` says nothing about the
// object's lifetime any more, and inside it the object's own `this` is safe to use. What it
// does not cover stays written out where it is: a callback that returns a value, one that must
// still answer its caller once the object is gone, one that looks at the object again after
// waiting, one that may run on another thread. Where a callback's context object is the object
// itself (connect, QTimer::singleShot, postToMain), that context already drops the call.
template <class Object, class Still, class Step>
class Guarded {
 public:
  Guarded(Object* object, Still still, Step step)
      : object_(object), still_(std::move(still)), step_(std::move(step)) {}

  template <class... Args>
  requires std::invocable<Step&, Args...>
  void operator()(Args&&... args) {
    if (object_ && still_(*object_)) step_(std::forward<Args>(args)...);
  }
  template <class... Args>
  requires std::invocable<const Step&, Args...>
  void operator()(Args&&... args) const {
    if (object_ && still_(*object_)) step_(std::forward<Args>(args)...);
  }

 private:
  QPointer<Object> object_;
  Still still_;
  Step step_;
};

struct GuardedAlways {
  template <class Object>
  bool operator()(const Object&) const {
    return true;
  }
};

template <class Object, class Step>
auto guarded(Object* object, Step step) {
  return Guarded<Object, GuardedAlways, Step>(object, {}, std::move(step));
}

// The same, and only while `still(object)` holds when the callback comes: the identity that
// started the work is still signed in, the record it was for still live.
template <class Object, class Still, class Step>
auto guarded(Object* object, Still still, Step step) {
  return Guarded<Object, Still, Step>(object, std::move(still), std::move(step));
}
