#include "chat/engine/SessionMessageCache.h"

SessionMessageCache::Messages* SessionMessageCache::findMessages(const QString& sessionId) {
  const auto it = messages_.find(sessionId);
  return it == messages_.end() ? nullptr : &*it;
}

bool SessionMessageCache::forget(const QString& sessionId) {
  const bool held = messages_.remove(sessionId) > 0;
  steps_.remove(sessionId);
  savedAt_.remove(sessionId);
  return held;
}

void SessionMessageCache::clear() {
  messages_.clear();
  steps_.clear();
  savedAt_.clear();
  backgroundSteps_.clear();
}
