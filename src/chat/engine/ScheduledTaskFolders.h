#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class ScheduledTaskFolderLease;

// The session folders that running scheduled tasks hold, by session id, with a count of the
// runs holding each: the agent's local tool calls of such a session resolve to its folder
// while one of them runs. Every operation is safe from any thread.
class ScheduledTaskFolders {
 public:
  ScheduledTaskFolders();
  ScheduledTaskFolders(const ScheduledTaskFolders&) = delete;
  ScheduledTaskFolders& operator=(const ScheduledTaskFolders&) = delete;

  // The app's registry; fails loudly before the app made it.
  static ScheduledTaskFolders& shared();

  // Holds `folder` for the session until the lease is released; the newest lease's folder
  // wins. An empty session id holds nothing.
  std::shared_ptr<ScheduledTaskFolderLease> lease(const QString& sessionId, const QString& folder);
  // The folder held for the session; none when no run holds it.
  std::optional<QString> folder(const QString& sessionId) const;
  // Whether any run holds `folder` (compared as written).
  bool holds(const QString& folder) const;
  int leaseCount(const QString& sessionId) const;

 private:
  struct Entry {
    QString folder;
    int references = 0;
  };
  struct Registry {
    mutable std::mutex lock;
    QHash<QString, Entry> entries;
  };
  // Shared with the leases, which may outlive the registry.
  std::shared_ptr<Registry> registry_;
};
