#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <type_traits>

// What one port reports to the start-up check: its name and whether the app bound it.
struct PortState {
  QString name;
  bool bound = false;
};

// The slot through which a lower area calls the one neighbour above it that answers a set of
// questions. The lower area owns the interface; the app binds the neighbour at start-up. Until
// then (and in tests that leave it) the slot holds the interface's null object, which is where
// "the neighbour is not there" is decided, once, instead of at every call.
//
// Binding happens on the main thread before work starts; calls may come from any thread, and a
// worker that may outlive the owner takes `share()` to keep the neighbour alive.
template <class Interface, class NullObject>
class Port {
  static_assert(std::is_base_of_v<Interface, NullObject>);

 public:
  explicit Port(const char* name) : name_(name), neighbour_(nullObject()) {}
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  void bind(std::shared_ptr<Interface> neighbour) {
    neighbour_ = neighbour ? std::move(neighbour) : nullObject();
  }
  bool isBound() const { return neighbour_ != nullObject(); }
  PortState state() const { return {QString::fromLatin1(name_), isBound()}; }

  Interface& operator*() const { return *neighbour_; }
  Interface* operator->() const { return neighbour_.get(); }
  std::shared_ptr<Interface> share() const { return neighbour_; }

 private:
  static const std::shared_ptr<Interface>& nullObject() {
    static const std::shared_ptr<Interface> object = std::make_shared<NullObject>();
    return object;
  }

  const char* name_;
  std::shared_ptr<Interface> neighbour_;
};
