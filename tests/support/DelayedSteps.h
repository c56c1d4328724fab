#pragma once

#include "platform/Clock.h"

#include <QList>

#include <chrono>
#include <functional>

// Delayed steps that a test runs by moving a manual clock: the scheduler() a service takes
// records each step with its due time, and advance() runs those that fall due, in due order
// (ties in the order they were scheduled), with the clock set to each step's time.
class DelayedSteps {
 public:
  using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  explicit DelayedSteps(ManualClock& clock) : clock_(clock) {}

  Scheduler scheduler();
  // Moves the clock on by `by`, running the steps due by then, also those they schedule.
  void advance(std::chrono::milliseconds by);
  qsizetype pending() const { return steps_.size(); }
  // The pending steps that were scheduled `delay` ahead: those of one kind.
  qsizetype pending(std::chrono::milliseconds delay) const;
  // Drops every pending step unrun.
  void clear() { steps_.clear(); }

 private:
  struct Step {
    qint64 delayMSecs;
    qint64 dueMSecs;
    qint64 order;
    std::function<void()> run;
  };

  ManualClock& clock_;
  QList<Step> steps_;
  qint64 nextOrder_ = 0;
};
