#include "chat/engine/ScheduledTaskFolderLease.h"

void ScheduledTaskFolderLease::release() {
  std::function<void()> drop;
  {
    std::lock_guard guard(lock_);
    if (released_) return;
    released_ = true;
    drop = std::move(drop_);
  }
  if (drop) drop();
}

bool ScheduledTaskFolderLease::isReleased() const {
  std::lock_guard guard(lock_);
  return released_;
}
