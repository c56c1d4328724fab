#pragma once

#include "chat/engine/ProjectSnapshotHandle.h"
#include "chat/engine/SessionStream.h"
#include "chat/engine/StreamAssembly.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

class WebSocketChatService;

// The rounds the engine runs: the live stream of each session (at most one), the assembly of its
// reply, the snapshot a round took of its project folder and the sessions whose last stream was
// cut off. Only the engine changes it; everyone else reads. Main thread.
class RoundRegistry {
 public:
  using Streams = QHash<QString, SessionStream>;
  using Assemblies = QHash<QString, StreamAssembly>;
  using Snapshots = QHash<QString, ProjectSnapshotHandle>;

  const Streams& streams() const { return streams_; }
  const Assemblies& assemblies() const { return assemblies_; }
  // The snapshot taken before the agent edited a project folder, by assistant message.
  const Snapshots& snapshots() const { return snapshots_; }
  // The session's live record; null when none runs.
  const SessionStream* stream(const QString& sessionId) const;
  // Whether the session's live record is the round of `msgId`.
  bool isLive(const QString& sessionId, const QString& msgId) const;
  // Whether the session's live record belongs to another message than `msgId`.
  bool hasOtherRound(const QString& sessionId, const QString& msgId) const;
  bool hadInterruption(const QString& sessionId) const { return interrupted_.contains(sessionId); }

 private:
  friend class WebSocketChatService;
  friend class StreamApplier;
  friend class RoundKeeper;

  // A round of the session starts: its record replaces any other.
  SessionStream& begin(const QString& sessionId, SessionStream record);
  // The session's live record to fill in (its request, its clocks); null when none runs.
  SessionStream* record(const QString& sessionId);
  // The session's live record is forgotten (its request is not cancelled).
  void end(const QString& sessionId) { streams_.remove(sessionId); }
  // Cancels the round's request when the session's record is still this round's.
  void cancel(const QString& sessionId, const QString& msgId) const;
  void noteInterruption(const QString& sessionId) { interrupted_.insert(sessionId); }
  void clearInterruption(const QString& sessionId) { interrupted_.remove(sessionId); }
  void clearInterruptions() { interrupted_.clear(); }
  // The reset's part: every live request cancelled and its record forgotten.
  void cancelAll();

  // The session's assembly, made empty when the session has none yet.
  StreamAssembly& assembly(const QString& sessionId) { return assemblies_[sessionId]; }
  // The session's assembly when it has one.
  StreamAssembly* findAssembly(const QString& sessionId);
  // A round or a retry of it starts filling its reply from nothing.
  void restartAssembly(const QString& sessionId) {
    assemblies_.insert(sessionId, StreamAssembly{});
  }
  void dropAssembly(const QString& sessionId) { assemblies_.remove(sessionId); }
  void dropAssemblies() { assemblies_.clear(); }

  void keepSnapshot(const QString& msgId, const ProjectSnapshotHandle& handle) {
    snapshots_.insert(msgId, handle);
  }
  // The round's snapshot, forgotten as it is handed out.
  std::optional<ProjectSnapshotHandle> takeSnapshot(const QString& msgId);

  Streams streams_;
  Assemblies assemblies_;
  Snapshots snapshots_;
  QSet<QString> interrupted_;
};
