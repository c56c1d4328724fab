#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>

// A snapshot of a bound project folder taken before the agent edited it in a turn. The engine
// keeps one per assistant message and hands it to the turn's file-change card unchanged; the
// project snapshots themselves (taking, listing changes, restoring) live with the projects.
struct ProjectSnapshotHandle {
  // What the snapshot recorded of one file.
  struct Meta {
    QDateTime mtime;
    qint64 size = 0;
    friend bool operator==(const Meta&, const Meta&) = default;
  };

  QString id;
  QString folderPath;
  QString snapshotDir;
  QMap<QString, Meta> manifest;  // relative path to what the file was at snapshot time
  bool cloned = false;           // the snapshot folder holds a full copy of the project folder

  friend bool operator==(const ProjectSnapshotHandle&, const ProjectSnapshotHandle&) = default;
};
