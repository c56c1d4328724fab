#include "chat/engine/TaskFolderLeases.h"

namespace {

QString taskLeaseKey(const QString& sessionId) {
  return sessionId.trimmed();
}

}  // namespace

void TaskFolderLeases::grant(const QString& sessionId, const QString& folder) {
  const QString key = taskLeaseKey(sessionId);
  if (key.isEmpty()) return;
  const std::lock_guard guard(lock_);
  Lease& lease = leases_[key];
  // The newest run's folder counts: it is the task's folder as the task runner knows it now.
  lease.folder = folder.trimmed();
  ++lease.refs;
}

void TaskFolderLeases::release(const QString& sessionId) {
  const QString key = taskLeaseKey(sessionId);
  const std::lock_guard guard(lock_);
  const auto it = leases_.find(key);
  if (it == leases_.end()) return;
  if (--it->refs <= 0) leases_.erase(it);
}

std::optional<QString> TaskFolderLeases::leasedFolder(const QString& sessionId) const {
  const QString key = taskLeaseKey(sessionId);
  const std::lock_guard guard(lock_);
  const auto it = leases_.constFind(key);
  if (it == leases_.cend()) return std::nullopt;
  return it->folder;
}

void TaskFolderLeases::clear() {
  const std::lock_guard guard(lock_);
  leases_.clear();
}
