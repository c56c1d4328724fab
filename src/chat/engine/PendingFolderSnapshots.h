#pragma once

#include <QString>

#include <chrono>
#include <memory>

// The folders whose turn snapshot has been asked for and is not finished yet. The chat engine
// marks a folder on the main thread when a turn starts, before the snapshot is queued, and
// the snapshot's worker drops the mark when it is done; the agent's file-changing actions wait
// while a folder that holds their path is marked, so a turn's first change never lands before
// its snapshot has copied the folder. One registry for the process; any thread.
namespace PendingFolderSnapshots {

// Held while the snapshot of one folder is pending; dropping the last copy removes the mark.
class Mark {
 public:
  explicit Mark(QString folder);
  ~Mark();
  Mark(const Mark&) = delete;
  Mark& operator=(const Mark&) = delete;

 private:
  QString folder_;
};

// Marks `folder` (absolute, "~" already expanded) as being snapshotted. No file-system access,
// so the main thread may call it.
std::shared_ptr<const Mark> mark(const QString& folder);

// Waits, at most `timeout`, while a marked folder holds `path` or lies inside it (links
// resolved on both sides, off the caller's lock); false when the wait ran out.
bool waitFor(const QString& path, std::chrono::milliseconds timeout);

// Whether a marked folder holds `path` or lies inside it now (the same comparison).
bool isPending(const QString& path);

}  // namespace PendingFolderSnapshots
