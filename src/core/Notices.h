#pragma once

#include "core/PortRegistry.h"

#include <QMetaMethod>

#include <initializer_list>
#include <memory>
#include <vector>

class QObject;

// The "something happened" signals an area publishes for the areas above it, declared once by
// the owning service as a member:
//   Notices notices_{this, "engine", &Engine::conversationsOutdated, &Engine::todoChanged};
// While the owner lives each signal stands in the `PortRegistry` as "owner.signal", bound while
// anything is connected to it, so the start-up check sees a notice nobody hears as it sees an
// unbound port. The wiring connects them with plain `QObject::connect`.
class Notices {
 public:
  template <class Sender, class... Signal>
  Notices(const Sender* sender, const char* owner, Signal... notices)
      : Notices(sender, owner, {QMetaMethod::fromSignal(notices)...}) {}
  Notices(const QObject* sender, const char* owner, std::initializer_list<QMetaMethod> notices);
  ~Notices();

  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;

 private:
  class Notice;
  std::vector<std::unique_ptr<Notice>> notices_;
};
