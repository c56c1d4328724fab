#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>

// The engine's clocks and its one way to wait, as its parts read and use them; a test drives
// all three through the engine's environment.
class EngineClock {
 public:
  virtual qint64 nowMSecs() const = 0;        // ms since the epoch
  virtual QDateTime nowDateTime() const = 0;  // the same time, UTC
  // The monotonic clock of a reply's "用时" (milliseconds from any start).
  virtual qint64 monotonicMSecs() const = 0;
  // Runs `step` on the main thread after `delay`, unless the engine is gone by then.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> step) = 0;

 protected:
  ~EngineClock() = default;
};
