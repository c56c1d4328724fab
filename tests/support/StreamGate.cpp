#include "support/StreamGate.h"

void StreamGate::release(int chunks) {
  {
    std::lock_guard lock(mutex_);
    passes_ += chunks;
  }
  changed_.notify_all();
}

void StreamGate::open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  changed_.notify_all();
}

void StreamGate::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool StreamGate::pass() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return closed_ || open_ || passes_ > 0; });
  if (closed_) return false;
  if (!open_) --passes_;
  return true;
}
