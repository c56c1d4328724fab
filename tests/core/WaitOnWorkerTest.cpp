#include "core/WaitOnWorker.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Jobs run on the main thread, whose event loop the test keeps turning while a worker waits.
class WaitOnWorkerTest : public ::testing::Test {
 protected:
  // Waits on a worker thread and returns what the wait gave.
  template <typename Wait>
  auto fromWorker(Wait wait) {
    decltype(wait()) result;
    std::atomic<bool> done = false;
    std::thread worker([&] {
      result = wait();
      done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 10s));
    worker.join();
    return result;
  }

  QObject owner;
};

TEST_F(WaitOnWorkerTest, GivesTheValueTheJobDelivers) {
  const auto waited = fromWorker([&] {
    return waitOnWorker<int>(owner, 5s, -1, [](std::function<void(int)> done) {
      QTimer::singleShot(10ms, [done] { done(7); });
    });
  });
  EXPECT_EQ(waited.value, 7);
  EXPECT_FALSE(waited.deadlinePassed);
}

TEST_F(WaitOnWorkerTest, RefusesTheOwnersThreadAndTheMainThread) {
  bool started = false;
  const auto waited =
      waitOnWorker<int>(owner, 5s, -1, [&](std::function<void(int)>) { started = true; });
  EXPECT_EQ(waited.value, -1);
  EXPECT_FALSE(waited.deadlinePassed);
  QCoreApplication::processEvents();
  EXPECT_FALSE(started);
}

// At the deadline the abort hook cancels the job; what the cancelled job then delivers within
// the grace is the answer, else the fallback.
TEST_F(WaitOnWorkerTest, AbortsTheJobAtTheDeadline) {
  struct Case {
    const char* name;
    bool deliversOnAbort;
    std::chrono::milliseconds grace;
    int expected;
  };
  for (const Case& c :
       {Case{"delivers when cancelled", true, 5s, 0}, Case{"never delivers", false, 50ms, -1}}) {
    auto pending = std::make_shared<std::function<void(int)>>();
    bool aborted = false;
    const auto waited = fromWorker([&] {
      return waitOnWorker<int>(
          owner, 50ms, -1, [pending](std::function<void(int)> done) { *pending = done; },
          [&, pending] {
            aborted = true;
            if (c.deliversOnAbort) (*pending)(0);
          },
          c.grace);
    });
    EXPECT_TRUE(aborted) << c.name;
    EXPECT_EQ(waited.value, c.expected) << c.name;
    EXPECT_TRUE(waited.deadlinePassed) << c.name;
  }
}

TEST_F(WaitOnWorkerTest, AJobWhoseDeadlinePassedBeforeItsTurnIsNotStarted) {
  bool started = false;
  WaitedValue<int> waited{};
  // Joined at once: the main thread's event loop does not turn until the wait is over.
  std::thread([&] {
    waited = waitOnWorker<int>(owner, 20ms, -1, [&](std::function<void(int)> deliver) {
      started = true;
      deliver(1);
    });
  }).join();
  QCoreApplication::processEvents();
  EXPECT_FALSE(started);
  EXPECT_EQ(waited.value, -1);
  EXPECT_TRUE(waited.deadlinePassed);
}

}  // namespace
