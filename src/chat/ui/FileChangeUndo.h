#pragma once

#include "chat/engine/ProjectFileChange.h"
#include "chat/engine/ProjectSnapshotHandle.h"

#include <QList>

// What the file-change card asks of the project snapshots: put a turn's changes back, or drop
// the snapshot. The project snapshots of the workspace implement it.
class FileChangeUndo {
 public:
  virtual ~FileChangeUndo() = default;

  // Puts the listed changes of the project folder back as the snapshot holds them, on the
  // caller's thread; true only when every change was put back. The snapshot is dropped after a
  // full restore and kept after a partial one, so the user can try again.
  virtual bool restore(const ProjectSnapshotHandle& handle,
                       const QList<ProjectFileChange>& changes) = 0;
  // Removes the snapshot's folder later on a worker thread; the project folder is untouched.
  virtual void discardInBackground(const ProjectSnapshotHandle& handle) = 0;
  // Whether the snapshot's copies are still there to put back (a card read back from the
  // session cache may outlive them).
  virtual bool holds(const ProjectSnapshotHandle& handle) const = 0;
};
