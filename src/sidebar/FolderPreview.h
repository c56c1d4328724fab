#pragma once

#include <QString>
#include <QStringList>

// A quick look at what a folder holds, for the new-project sheet: files counted (at most 500)
// in the folder and its first-level subfolders, the visible subfolders directly inside it,
// whether counting stopped at the limit, and the names of the first three files met.
struct FolderPreview {
  static constexpr int fileLimit = 500;
  static constexpr int sampleLimit = 3;

  int total = 0;
  int dirCount = 0;
  bool truncated = false;
  QStringList samples;

  friend bool operator==(const FolderPreview&, const FolderPreview&) = default;

  // Folders counted as subfolders but never entered.
  static const QStringList& skippedFolderNames();

  // Walks `folder` (depth 0) in plain Unicode order of the names, depth first, one level
  // down. Hidden names are skipped; only regular files count; a symbolic link is followed
  // only when it resolves inside the walked folder. A folder that cannot be listed adds
  // nothing. Runs on the caller's thread and touches only the file system.
  static FolderPreview scan(const QString& folder);

  // The sheet's line for a finished preview: "12 个文件 · 3 个子文件夹", "500+ 个文件", or the
  // empty-folder note.
  QString summaryText() const;
  // The sample names joined with " · ".
  QString samplesText() const;
};
