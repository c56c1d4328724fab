#pragma once

#include <chrono>
#include <functional>

// The bounds of one full-text search of a bound folder: how many files it reads, how much of
// each, and the time after which it opens no further file. The clock is injectable so that a
// test can run out the budget without waiting.
struct ContentSearchLimits {
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  int maxFiles = 200;
  qint64 maxBytesPerFile = 65'536;
  std::chrono::milliseconds budget{1'500};
  // Empty: the steady clock.
  Now now;
};
