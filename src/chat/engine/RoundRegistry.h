#pragma once

#include "chat/engine/ProjectSnapshotHandle.h"
#include "chat/engine/SessionStream.h"
#include "chat/engine/StreamAssembly.h"

#include <QHash>
#include <QSet>
#include <QString>

class WebSocketChatService;
struct EngineTestSeam;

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
  // The history merge found the cut-off reply again on the service.
  void clearInterruption(const QString& sessionId) { interrupted_.remove(sessionId); }

 private:
  friend class WebSocketChatService;
  friend struct EngineTestSeam;

  // A round of the session starts: its record replaces any other.
  SessionStream& begin(const QString& sessionId, SessionStream record);
  // Cancels the round's request when the session's record is still this round's.
  void cancel(const QString& sessionId, const QString& msgId) const;
  void noteInterruption(const QString& sessionId) { interrupted_.insert(sessionId); }
  // The reset's part: every live request cancelled and its record forgotten.
  void cancelAll();

  Streams streams_;
  Assemblies assemblies_;
  Snapshots snapshots_;
  QSet<QString> interrupted_;
};
