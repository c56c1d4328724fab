#pragma once

#include <QtGlobal>

// Wall-clock time, injectable so that back-off, caches and timestamps can be tested.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual qint64 nowMSecsSinceEpoch() const = 0;
  qint64 nowSecsSinceEpoch() const { return nowMSecsSinceEpoch() / 1000; }

  // The real clock, shared by the whole process.
  static const Clock& system();
};

// A clock that moves only when told to; for tests and benchmarks.
class ManualClock : public Clock {
 public:
  explicit ManualClock(qint64 startMSecs = 1'700'000'000'000) : now_(startMSecs) {}
  qint64 nowMSecsSinceEpoch() const override { return now_; }
  void advanceMSecs(qint64 msecs) { now_ += msecs; }
  void setMSecs(qint64 msecs) { now_ = msecs; }

 private:
  qint64 now_;
};
