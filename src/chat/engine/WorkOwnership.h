#pragma once

#include "core/OwnerStamp.h"

// The owner of the engine's work: taken when a piece of work starts and asked before its result
// is applied or anything is sent, so that a sign-out or a tenant switch voids it at once.
class WorkOwnership {
 public:
  virtual OwnerStamp workOwner() const = 0;
  virtual bool ownsWork(const OwnerStamp& owner) const = 0;

 protected:
  ~WorkOwnership() = default;
};
