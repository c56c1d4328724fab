#include "chat/engine/RoundRegistry.h"

const SessionStream* RoundRegistry::stream(const QString& sessionId) const {
  const auto it = streams_.constFind(sessionId);
  return it == streams_.cend() ? nullptr : &*it;
}

bool RoundRegistry::isLive(const QString& sessionId, const QString& msgId) const {
  const SessionStream* record = stream(sessionId);
  return record && record->msgId == msgId;
}

bool RoundRegistry::hasOtherRound(const QString& sessionId, const QString& msgId) const {
  const SessionStream* record = stream(sessionId);
  return record && record->msgId != msgId;
}

SessionStream& RoundRegistry::begin(const QString& sessionId, SessionStream record) {
  return streams_.insert(sessionId, std::move(record)).value();
}

SessionStream* RoundRegistry::record(const QString& sessionId) {
  const auto it = streams_.find(sessionId);
  return it == streams_.end() ? nullptr : &*it;
}

StreamAssembly* RoundRegistry::findAssembly(const QString& sessionId) {
  const auto it = assemblies_.find(sessionId);
  return it == assemblies_.end() ? nullptr : &*it;
}

std::optional<ProjectSnapshotHandle> RoundRegistry::takeSnapshot(const QString& msgId) {
  const auto it = snapshots_.constFind(msgId);
  if (it == snapshots_.cend()) return std::nullopt;
  ProjectSnapshotHandle handle = *it;
  snapshots_.erase(it);
  return handle;
}

void RoundRegistry::cancel(const QString& sessionId, const QString& msgId) const {
  if (isLive(sessionId, msgId)) stream(sessionId)->cancelTransfer();
}

void RoundRegistry::cancelAll() {
  for (const SessionStream& record : std::as_const(streams_)) record.cancelTransfer();
  streams_.clear();
}
