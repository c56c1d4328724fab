#include "core/Background.h"

#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Delivers what the pools have posted to the main thread so far.
void deliverPosted(BackgroundPool pool) {
  ASSERT_TRUE(backgroundThreadPool(pool).waitForDone(5000));
  QCoreApplication::sendPostedEvents();
}

// The result comes back on the main thread, as a value, and only after the registering call
// has returned; work runs off the main thread.
TEST(Background, ResultComesBackOnTheMainThreadAfterTheCall) {
  QObject owner;
  for (const BackgroundPool pool : {BackgroundPool::ui, BackgroundPool::blocking}) {
    std::atomic<bool> workOnMain = true;
    std::optional<bool> thenOnMain;
    QString result;
    runInBackground(
        pool, &owner,
        [&] {
          workOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
          return QStringLiteral("parsed");
        },
        [&](QString value) {
          thenOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
          result = value;
        });
    EXPECT_FALSE(thenOnMain.has_value());
    EXPECT_TRUE(waitUntil([&] { return thenOnMain.has_value(); }, 5s));
    EXPECT_FALSE(workOnMain);
    EXPECT_EQ(thenOnMain, true);
    EXPECT_EQ(result, QStringLiteral("parsed"));
  }

  bool voidDone = false;
  runInBackground(
      BackgroundPool::ui, &owner, [] {}, [&] { voidDone = true; });
  EXPECT_FALSE(voidDone);
  EXPECT_TRUE(waitUntil([&] { return voidDone; }, 5s));

  bool posted = false;
  postToMain(&owner, [&] { posted = true; });
  EXPECT_FALSE(posted);
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(posted);
}

// A serial queue runs its jobs one at a time, in order, off the main thread, and hands results
// back on the main thread.
TEST(Background, ASerialQueueRunsItsJobsInOrderOnOneWorker) {
  QObject owner;
  SerialQueue queue;
  std::vector<int> order;  // written by the worker only
  std::atomic<int> running = 0;
  std::atomic<bool> overlapped = false;
  std::atomic<bool> onMain = false;
  for (int index = 0; index < 20; ++index) {
    queue.run([&, index] {
      if (++running > 1) overlapped = true;
      if (QThread::currentThread() == QCoreApplication::instance()->thread()) onMain = true;
      // The job's own length, so that a second worker running beside it would overlap it.
      QThread::usleep(200);
      order.push_back(index);
      --running;
    });
  }
  std::optional<bool> thenOnMain;
  int result = 0;
  queue.run(
      &owner, [&] { return int(order.size()); },
      [&](int size) {
        thenOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        result = size;
      });
  EXPECT_TRUE(waitUntil([&] { return thenOnMain.has_value(); }, 5s));
  EXPECT_EQ(thenOnMain, true);
  EXPECT_EQ(result, 20);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(onMain);
  std::vector<int> expected(20);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);

  // Jobs not started yet can be dropped; the running one ends.
  QSemaphore started;
  QSemaphore release;
  std::atomic<int> ran = 0;
  queue.run([&] {
    started.release();
    release.acquire();
    ++ran;
  });
  queue.run([&] { ++ran; });
  started.acquire();
  queue.dropQueued();
  release.release();
  EXPECT_TRUE(queue.waitForIdle(5000));
  EXPECT_EQ(ran, 1);
}

// An owner that is gone takes no result, whether it went while the work ran or before the post
// was delivered.
TEST(Background, OwnerGoneTakesNothing) {
  bool thenRan = false;
  auto owner = std::make_unique<QObject>();
  QSemaphore gate;
  runInBackground(
      BackgroundPool::ui, owner.get(),
      [&] {
        gate.acquire();
        return 1;
      },
      [&](int) { thenRan = true; });
  QPointer<QObject> posting = new QObject;
  postToMain(posting, [&] { thenRan = true; });
  owner.reset();
  delete posting.data();
  gate.release();
  deliverPosted(BackgroundPool::ui);
  EXPECT_FALSE(thenRan);
}

// The blocking pool has threads of its own: with every one of them held by a long action, work
// for the UI still runs and comes back.
TEST(Background, HeldBlockingPoolDoesNotDelayUiWork) {
  EXPECT_NE(&backgroundThreadPool(BackgroundPool::blocking), QThreadPool::globalInstance());
  QObject owner;
  QSemaphore running;
  QSemaphore gate;
  int actionsBack = 0;
  for (int i = 0; i < blockingPoolThreads; ++i)
    runInBackground(
        BackgroundPool::blocking, &owner,
        [&] {
          running.release();
          gate.acquire();
        },
        [&] { ++actionsBack; });
  EXPECT_TRUE(running.tryAcquire(blockingPoolThreads, 5000));

  bool uiBack = false;
  runInBackground(
      BackgroundPool::ui, &owner, [] { return 2; }, [&](int) { uiBack = true; });
  EXPECT_TRUE(waitUntil([&] { return uiBack; }, 5s));
  EXPECT_EQ(actionsBack, 0);

  gate.release(blockingPoolThreads);
  EXPECT_TRUE(waitUntil([&] { return actionsBack == blockingPoolThreads; }, 5s));
}

// `done` hears the first of the answer and the deadline, once, on the main thread.
TEST(Background, WithDeadlineTakesTheFirstOfAnswerAndDeadline) {
  QObject owner;
  struct Case {
    const char* name;
    // What happens after the wait started, given its completion and its deadline.
    std::function<void(const std::function<void(int)>&, const std::function<void()>&)> then;
    bool atOnce;
    int expected;
  };
  const Case cases[] = {
      {"answer first",
       [](const auto& answer, const auto& expire) {
         answer(7);
         expire();
       },
       false, 7},
      {"deadline first, late answer dropped",
       [](const auto& answer, const auto& expire) {
         expire();
         answer(8);
       },
       false, -1},
      {"answered twice",
       [](const auto& answer, const auto&) {
         answer(3);
         answer(4);
       },
       false, 3},
      {"answer from another thread",
       [](const auto& answer, const auto&) { std::thread([answer] { answer(5); }).join(); }, false,
       5},
      {"answer before start returns", [](const auto&, const auto&) {}, true, 9},
  };
  for (const Case& c : cases) {
    std::optional<int> got;
    std::optional<bool> onMain;
    int deliveries = 0;
    std::function<void(int)> answer;
    std::function<void()> expire;
    std::chrono::milliseconds asked{0};
    withDeadline<int>(
        &owner, 12s, -1,
        [&](std::function<void(int)> deliver) {
          answer = deliver;
          if (c.atOnce) deliver(9);
        },
        [&](int value) {
          got = value;
          onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
          ++deliveries;
        },
        [&](std::chrono::milliseconds delay, std::function<void()> step) {
          asked = delay;
          expire = std::move(step);
        });
    EXPECT_EQ(asked, 12s) << c.name;
    c.then(answer, expire);
    expire();
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); })) << c.name;
    QCoreApplication::processEvents();
    EXPECT_EQ(*got, c.expected) << c.name;
    EXPECT_EQ(deliveries, 1) << c.name;
    EXPECT_EQ(onMain, true) << c.name;
  }
}

// Without a scheduler the deadline is a main-thread timer; a gone owner hears nothing.
TEST(Background, WithDeadlineFallsBackOnItsOwnTimer) {
  auto owner = std::make_unique<QObject>();
  std::optional<int> got;
  withDeadline<int>(
      owner.get(), 20ms, -1, [](std::function<void(int)>) {}, [&](int value) { got = value; });
  ASSERT_TRUE(waitUntil([&] { return got.has_value(); }, 5s));
  EXPECT_EQ(*got, -1);

  bool heard = false;
  std::function<void(int)> late;
  withDeadline<int>(
      owner.get(), 20ms, -1, [&](std::function<void(int)> deliver) { late = deliver; },
      [&](int) { heard = true; });
  owner.reset();
  late(4);
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(heard);
}

}  // namespace
