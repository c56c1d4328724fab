#pragma once

#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

class QObject;
class QString;
class QThreadPool;

// Where work off the main thread runs.
enum class BackgroundPool {
  // Short CPU work whose result the UI waits for: history parsing, attachments, images.
  ui,
  // Work that blocks for as long as it takes: agent actions, shell commands, downloads, child
  // processes. Threads of its own, so it never holds the threads the UI's work needs.
  blocking,
};

// Blocking actions that run at the same time; more wait for a thread.
inline constexpr int blockingPoolThreads = 16;

QThreadPool& backgroundThreadPool(BackgroundPool pool);

namespace BackgroundDetail {

template <typename T>
QPointer<T> weak(T* object) {
  return QPointer<T>(object);
}
template <typename T>
QPointer<T> weak(const QPointer<T>& object) {
  return object;
}
// Queues `step` for the main thread's event loop; dropped when no application runs.
void queueOnMain(std::function<void()> step);
void start(BackgroundPool pool, std::function<void()> job);
// Runs `step` after `delay` on a main-thread timer that ends with `owner`. Main thread.
void afterOnMain(QObject* owner, std::chrono::milliseconds delay, std::function<void()> step);

}  // namespace BackgroundDetail

// Runs a step after a delay: a main-thread timer in the app, a manual clock in tests.
using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

// Runs `step` on the main thread while `guard` (a QObject pointer or QPointer) still lives there.
// Callable from any thread; always queued, so never inside this call.
template <typename Guard>
void postToMain(const Guard& guard, std::function<void()> step) {
  BackgroundDetail::queueOnMain([owner = BackgroundDetail::weak(guard), step = std::move(step)] {
    if (owner) step();
  });
}

namespace BackgroundDetail {

// The first value delivered (from any thread) goes on to `done` on the main thread while the
// owner lives; every later one is dropped.
template <typename T>
class FirstValue {
 public:
  FirstValue(QObject* owner, std::function<void(T)> done) : owner_(owner), done_(std::move(done)) {}

  void deliver(T value) {
    std::function<void(T)> taken;
    {
      std::lock_guard<std::mutex> guard(lock_);
      taken = std::exchange(done_, nullptr);
    }
    if (!taken) return;
    postToMain(owner_, [taken = std::move(taken), value = std::move(value)]() mutable {
      taken(std::move(value));
    });
  }

 private:
  QPointer<QObject> owner_;
  std::mutex lock_;
  std::function<void(T)> done_;
};

}  // namespace BackgroundDetail

// Waits for `start`'s completion at most `timeout`, then goes on with `fallback`: `done` hears
// the first of the two, on the main thread while `owner` lives; a late completion is dropped.
// `start` runs at once, after the deadline is set, and may complete from any thread. The
// deadline runs on `schedule` when one is given, else on a main-thread timer. Main thread.
template <typename T>
void withDeadline(QObject* owner, std::chrono::milliseconds timeout, T fallback,
                  std::function<void(std::function<void(T)>)> start, std::function<void(T)> done,
                  const DelayScheduler& schedule = {}) {
  auto first = std::make_shared<BackgroundDetail::FirstValue<T>>(owner, std::move(done));
  auto expire = [first, fallback = std::move(fallback)] { first->deliver(fallback); };
  if (schedule)
    schedule(timeout, std::move(expire));
  else
    BackgroundDetail::afterOnMain(owner, timeout, std::move(expire));
  start([first](T value) { first->deliver(std::move(value)); });
}

// One ordered worker: jobs run off the main thread one after another, in the order queued.
// Completions come back through postToMain. Destroying the queue waits for what was queued.
class SerialQueue {
 public:
  // `low`: a worker for writes that may wait for the machine's other work.
  enum class Priority { normal, low };
  explicit SerialQueue(const QString& name = {}, Priority priority = Priority::normal);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void run(std::function<void()> job);
  // Runs `work`, then `then` with what it returned on the main thread while `guard` lives.
  template <typename Guard, typename Work, typename Then>
  void run(const Guard& guard, Work work, Then then);
  // Blocks until the queued jobs are done; for tests, a blocking read and the app's end.
  void waitForIdle();
  // The same for at most `msecs`; whether all were done.
  bool waitForIdle(int msecs);
  // Drops the jobs that have not started yet.
  void dropQueued();

 private:
  std::unique_ptr<QThreadPool> worker_;
};

namespace BackgroundDetail {

// The job that runs `work` off the main thread, then `then` with what it returned (nothing for
// void work) on the main thread while `guard` still lives.
template <typename Guard, typename Work, typename Then>
std::function<void()> workThenPost(const Guard& guard, Work work, Then then) {
  using Result = std::invoke_result_t<Work&>;
  return [owner = weak(guard), work = std::move(work), then = std::move(then)]() mutable {
    if constexpr (std::is_void_v<Result>) {
      work();
      postToMain(owner, std::move(then));
    } else {
      // Shared, so a result that can only move still rides the copyable queued call.
      auto result = std::make_shared<Result>(work());
      postToMain(owner, [then = std::move(then), result]() mutable { then(std::move(*result)); });
    }
  };
}

}  // namespace BackgroundDetail

// Runs `work` on `pool`, then `then` with what it returned (nothing for void work) on the main
// thread, while `guard` still lives. `work` always runs to its end; only its result is dropped.
template <typename Guard, typename Work, typename Then>
void runInBackground(BackgroundPool pool, const Guard& guard, Work work, Then then) {
  BackgroundDetail::start(pool,
                          BackgroundDetail::workThenPost(guard, std::move(work), std::move(then)));
}

template <typename Guard, typename Work, typename Then>
void SerialQueue::run(const Guard& guard, Work work, Then then) {
  run(BackgroundDetail::workThenPost(guard, std::move(work), std::move(then)));
}
