#pragma once

#include <condition_variable>
#include <mutex>

// Lets the chunks of a streamed reply through one at a time, when the test says so. The test
// releases on its thread while the fake service waits on one of its own.
class StreamGate {
 public:
  // Lets `chunks` more chunks through.
  void release(int chunks = 1);
  // Lets every chunk through from now on.
  void open();
  // Refuses every wait from now on: a waiting stream drops its connection at once.
  void close();

  // Waits for a pass; false when the gate is closed.
  bool pass();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int passes_ = 0;
  bool open_ = false;
  bool closed_ = false;
};
