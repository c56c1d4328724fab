#include "chat/engine/ScheduledTaskFolders.h"

#include "chat/engine/ScheduledTaskFolderLease.h"
#include "platform/SharedInstance.h"

ScheduledTaskFolders::ScheduledTaskFolders() : registry_(std::make_shared<Registry>()) {}

ScheduledTaskFolders& ScheduledTaskFolders::shared() {
  return SharedInstance<ScheduledTaskFolders>::installed("ScheduledTaskFolders");
}

std::shared_ptr<ScheduledTaskFolderLease> ScheduledTaskFolders::lease(const QString& sessionId,
                                                                      const QString& folder) {
  if (sessionId.isEmpty()) return std::make_shared<ScheduledTaskFolderLease>(nullptr);
  {
    std::lock_guard guard(registry_->lock);
    Entry& entry = registry_->entries[sessionId];
    entry.folder = folder;
    ++entry.references;
  }
  const std::weak_ptr<Registry> weakRegistry = registry_;
  return std::make_shared<ScheduledTaskFolderLease>([weakRegistry, sessionId] {
    const std::shared_ptr<Registry> registry = weakRegistry.lock();
    if (!registry) return;
    std::lock_guard guard(registry->lock);
    const auto entry = registry->entries.find(sessionId);
    if (entry != registry->entries.end() && --entry->references <= 0)
      registry->entries.erase(entry);
  });
}

std::optional<QString> ScheduledTaskFolders::folder(const QString& sessionId) const {
  std::lock_guard guard(registry_->lock);
  const auto entry = registry_->entries.constFind(sessionId);
  if (entry == registry_->entries.cend()) return std::nullopt;
  return entry->folder;
}

bool ScheduledTaskFolders::holds(const QString& folder) const {
  std::lock_guard guard(registry_->lock);
  for (const Entry& entry : std::as_const(registry_->entries))
    if (entry.folder == folder) return true;
  return false;
}

int ScheduledTaskFolders::leaseCount(const QString& sessionId) const {
  std::lock_guard guard(registry_->lock);
  return registry_->entries.value(sessionId).references;
}
