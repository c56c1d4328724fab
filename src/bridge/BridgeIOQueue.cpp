#include "bridge/BridgeIOQueue.h"

#include <pthread.h>

BridgeIOQueue::BridgeIOQueue(const char* threadName)
    : thread_([this, threadName] { run(threadName); }) {}

BridgeIOQueue::~BridgeIOQueue() {
  stop();
}

void BridgeIOQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void BridgeIOQueue::post(Task task) {
  postAfter(std::chrono::milliseconds(0), std::move(task));
}

BridgeIOQueue::TimerId BridgeIOQueue::postAfter(std::chrono::milliseconds delay, Task task) {
  TimerId id = 0;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return 0;
    id = nextId_++;
    const Clock::time_point deadline = Clock::now() + delay;
    tasks_.emplace(std::pair(deadline, id), std::move(task));
    deadlines_.emplace(id, deadline);
  }
  wake_.notify_all();
  return id;
}

void BridgeIOQueue::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  const auto found = deadlines_.find(id);
  if (found == deadlines_.end()) return;
  tasks_.erase(std::pair(found->second, id));
  deadlines_.erase(found);
}

void BridgeIOQueue::run(const char* threadName) {
  pthread_setname_np(pthread_self(), threadName);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (tasks_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto first = tasks_.begin();
    if (first->first.first > Clock::now()) {
      wake_.wait_until(lock, first->first.first);
      continue;
    }
    Task task = std::move(first->second);
    deadlines_.erase(first->first.second);
    tasks_.erase(first);
    lock.unlock();
    task();
    lock.lock();
  }
  tasks_.clear();
  deadlines_.clear();
}
