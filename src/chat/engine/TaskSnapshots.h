#pragma once

#include <QString>

#include <optional>

struct ProjectSnapshotHandle;

// The folder copy a local turn's round keeps under its message: taken out as the round's reply
// lands, or thrown away off the main thread when it is not wanted.
class TaskSnapshots {
 public:
  virtual std::optional<ProjectSnapshotHandle> takeTaskSnapshot(const QString& msgId) = 0;
  virtual void discardTaskSnapshotInBackground(const QString& msgId) = 0;

 protected:
  ~TaskSnapshots() = default;
};
