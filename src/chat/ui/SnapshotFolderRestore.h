#pragma once

#include "chat/ui/ProjectSnapshotService.h"

#include <QString>

// The snapshot operations of a cloned project snapshot on disk: the snapshot folder holds a
// copy of the project folder. Restoring walks every path beneath the project folder and the
// snapshot folder without following a symbolic link: a link on the way fails that change, and
// a file is replaced through a temporary file and a rename, never written through a link.
class SnapshotFolderRestore : public ProjectSnapshotService {
 public:
  bool restore(const ProjectSnapshotHandle& handle,
               const QList<ProjectFileChange>& changes) override;
  void discardInBackground(const ProjectSnapshotHandle& handle) override;

  // Removes the snapshot's folder now.
  static void discard(const ProjectSnapshotHandle& handle);
  // Puts one change back; false when it failed (the folder is left as it was for that file).
  static bool restoreChange(const ProjectSnapshotHandle& handle, const ProjectFileChange& change);
};
