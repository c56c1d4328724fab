#pragma once

#include "chat/ui/FileChangeUndo.h"

#include <QString>

#include <chrono>

#include <optional>

// Snapshots of a project folder taken before the agent edits it, so that a turn's changes can
// be listed and undone. A snapshot records size and modification time of every file (a
// manifest) and, for folders that are not too large, clones those files into its own folder
// under the base folder. Operations run on the caller's thread; the handle is the only record.
class ProjectSnapshotService : public FileChangeUndo {
 public:
  // `baseFolder`: where snapshot folders live ("ProjectSnapshots" of the app data folder).
  explicit ProjectSnapshotService(QString baseFolder);
  static ProjectSnapshotService& shared();

  static constexpr int maxDepth = 4;
  static constexpr qsizetype maxEntries = 5000;
  static constexpr qint64 maxCloneBytes = 524288000;

  struct Scan {
    QMap<QString, ProjectSnapshotHandle::Meta> manifest;
    qint64 bytes = 0;
    bool overflow = false;
  };
  // The folder's files as a snapshot records them: skipped names, hidden entries, linked
  // folders and folders deeper than `maxDepth` are left out; stops at `maxEntries`.
  static Scan scanFolder(const QString& folder);
  static bool isSkippedName(const QString& name);
  // The relative path joined to `root` when the result stays strictly inside it.
  static std::optional<QString> resolveInside(const QString& root, const QString& relPath);

  std::optional<ProjectSnapshotHandle> takeSnapshot(const QString& folder) const;
  // Modified, then added, then deleted files, each group in path order.
  static QList<ProjectFileChange> changes(const ProjectSnapshotHandle& handle);
  bool restore(const ProjectSnapshotHandle& handle,
               const QList<ProjectFileChange>& changes) override;
  void discardInBackground(const ProjectSnapshotHandle& handle) override;
  bool holds(const ProjectSnapshotHandle& handle) const override;
  static void discard(const ProjectSnapshotHandle& handle);
  // Puts one change back; false when it failed (the folder is left as it was for that file).
  static bool restoreChange(const ProjectSnapshotHandle& handle, const ProjectFileChange& change);
  // Removes every snapshot folder left by earlier runs.
  void removeOrphans() const;

  QString baseFolder() const { return base_; }

  // Waits, at most `timeout`, while a snapshot of a folder that holds `path` (or lies inside it)
  // is pending (asked for by a turn, or being taken), so a turn's first file change never lands
  // before its snapshot; false when the wait ran out. See PendingFolderSnapshots.
  static bool waitForPendingSnapshots(const QString& path, std::chrono::milliseconds timeout);

 private:
  static bool cloneFiles(const QString& source, const QString& destination,
                         const QMap<QString, ProjectSnapshotHandle::Meta>& manifest);

  QString base_;
};
