#pragma once

#include "chat/engine/ProjectFileChange.h"
#include "chat/engine/ProjectSnapshotHandle.h"

#include <QList>

// The payload of a file-change card: the snapshot the turn started from and the files the
// agent changed since, in the order the card shows them.
struct FileChangeData {
  ProjectSnapshotHandle handle;
  QList<ProjectFileChange> changes;

  friend bool operator==(const FileChangeData&, const FileChangeData&) = default;
};
