#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

// One named thread that runs tasks one after another: the bridge's frame writes, so that
// frames of concurrent senders never interleave, and its timers (health probe, binding expiry,
// command time-outs). Tasks still waiting when it is destroyed are dropped.
class BridgeIOQueue {
 public:
  using Task = std::function<void()>;
  using TimerId = std::uint64_t;

  // `threadName` holds at most 15 characters (Linux's limit).
  explicit BridgeIOQueue(const char* threadName);
  ~BridgeIOQueue();
  BridgeIOQueue(const BridgeIOQueue&) = delete;
  BridgeIOQueue& operator=(const BridgeIOQueue&) = delete;

  // Drops what is waiting, lets a running task finish and ends the thread; tasks posted
  // afterwards are dropped.
  void stop();

  void post(Task task);
  // Runs `task` once `delay` has passed, after the tasks due before it; cancel() with the
  // answer drops it unless it has started.
  TimerId postAfter(std::chrono::milliseconds delay, Task task);
  void cancel(TimerId id);

 private:
  using Clock = std::chrono::steady_clock;
  void run(const char* threadName);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  TimerId nextId_ = 1;
  // By deadline, then by the order they were posted.
  std::map<std::pair<Clock::time_point, TimerId>, Task> tasks_;
  std::map<TimerId, Clock::time_point> deadlines_;
  std::thread thread_;
};
