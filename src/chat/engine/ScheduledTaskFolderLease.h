#pragma once

#include <QString>

#include <functional>
#include <mutex>

// One scheduled run's hold on its session folder in ScheduledTaskFolders. The run's normal end
// and the safety release may both release it; only the first release counts.
class ScheduledTaskFolderLease {
 public:
  // `drop` gives the reference back to the registry; empty for a lease that holds nothing.
  explicit ScheduledTaskFolderLease(std::function<void()> drop) : drop_(std::move(drop)) {}
  ScheduledTaskFolderLease(const ScheduledTaskFolderLease&) = delete;
  ScheduledTaskFolderLease& operator=(const ScheduledTaskFolderLease&) = delete;

  // Any thread.
  void release();
  bool isReleased() const;

 private:
  mutable std::mutex lock_;
  bool released_ = false;
  std::function<void()> drop_;
};
