#pragma once

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

// The sessions in which a scheduled task runs, with the folder the task was created in (empty
// when it has none). The task runner takes a lease for the time a task runs; a tool call of a
// leased session is the task's and works in the task's folder. Leases of one session are
// counted, so overlapping runs keep it until the last one is released. Any thread.
class TaskFolderLeases {
 public:
  void grant(const QString& sessionId, const QString& folder);
  void release(const QString& sessionId);
  // None without a lease; else the lease's folder (empty: the task has none).
  std::optional<QString> leasedFolder(const QString& sessionId) const;
  void clear();

 private:
  struct Lease {
    QString folder;
    int refs = 0;
  };

  mutable std::mutex lock_;
  QHash<QString, Lease> leases_;
};
