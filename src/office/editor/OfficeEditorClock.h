#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

// When the editor's deadlines and periodic checks fire. The app's clock is the event loop's
// timers; tests hold their own and fire what they choose, so no test waits out 45 seconds.
class OfficeEditorClock {
 public:
  // Stops the scheduled step; calling it after the step ran, or twice, does nothing.
  using Cancel = std::function<void()>;

  virtual ~OfficeEditorClock() = default;
  // Runs `step` once on the main thread after `delay`, unless cancelled or `context` is gone.
  virtual Cancel after(std::chrono::milliseconds delay, QObject* context,
                       std::function<void()> step) = 0;
  // Runs `step` every `interval` until cancelled or `context` is gone.
  virtual Cancel every(std::chrono::milliseconds interval, QObject* context,
                       std::function<void()> step) = 0;

  // The event loop's timers.
  static std::shared_ptr<OfficeEditorClock> timers();
};
