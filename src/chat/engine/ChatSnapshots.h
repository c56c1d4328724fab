#pragma once

#include "chat/engine/ProjectFileChange.h"
#include "chat/engine/ProjectSnapshotHandle.h"

#include <QList>
#include <QString>

#include <optional>

// What the engine asks of the project snapshots and the project folder's own context. Every
// call may come from a worker thread. Without it no snapshot is taken, so no turn offers undo.
class ChatSnapshots {
 public:
  virtual ~ChatSnapshots() = default;

  // A copy of `folder` taken before the agent edits it (none: nothing to take).
  virtual std::optional<ProjectSnapshotHandle> take(const QString& folder) = 0;
  virtual QList<ProjectFileChange> changes(const ProjectSnapshotHandle& snapshot) = 0;
  virtual void discard(const ProjectSnapshotHandle& snapshot) = 0;
  // Discards on a worker of the snapshots' own, for callers on the main thread.
  virtual void discardInBackground(const ProjectSnapshotHandle& snapshot) = 0;
  // The memory and criteria sections of a project folder (none without any).
  virtual std::optional<QString> stableContext(const QString& folder) = 0;
};

class NullChatSnapshots final : public ChatSnapshots {
 public:
  std::optional<ProjectSnapshotHandle> take(const QString&) override { return std::nullopt; }
  QList<ProjectFileChange> changes(const ProjectSnapshotHandle&) override { return {}; }
  void discard(const ProjectSnapshotHandle&) override {}
  void discardInBackground(const ProjectSnapshotHandle&) override {}
  std::optional<QString> stableContext(const QString&) override { return std::nullopt; }
};
