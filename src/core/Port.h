#pragma once

#include "core/PortRegistry.h"

#include <memory>
#include <type_traits>

// The slot through which a lower area calls the one neighbour above it that answers a set of
// questions. The lower area owns the interface; the app binds the neighbour at start-up. Until
// then (and in tests that leave it) the slot holds the interface's null object, which is where
// "the neighbour is not there" is decided, once, instead of at every call.
//
// Binding happens on the main thread before work starts; calls may come from any thread, and a
// worker that may outlive the owner takes `share()` to keep the neighbour alive. Each port
// enters the `PortRegistry` while it lives, under its name "owner.question".
template <class Interface, class NullObject>
class Port : public PortRegistry::Entry {
  static_assert(std::is_base_of_v<Interface, NullObject>);

 public:
  explicit Port(const char* name) : Entry(name), neighbour_(nullObject()) {}

  void bind(std::shared_ptr<Interface> neighbour) {
    neighbour_ = neighbour ? std::move(neighbour) : nullObject();
  }
  bool isBound() const override { return neighbour_ != nullObject(); }

  Interface& operator*() const { return *neighbour_; }
  Interface* operator->() const { return neighbour_.get(); }
  std::shared_ptr<Interface> share() const { return neighbour_; }

 private:
  static const std::shared_ptr<Interface>& nullObject() {
    static const std::shared_ptr<Interface> object = std::make_shared<NullObject>();
    return object;
  }

  std::shared_ptr<Interface> neighbour_;
};
