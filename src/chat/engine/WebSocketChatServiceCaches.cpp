#include "chat/engine/WebSocketChatService.h"

// The engine's entry points into the session caches, which SessionCacheDesk serves.

void WebSocketChatService::saveCache(const QString& sessionId) {
  state_->cacheDesk.save(sessionId);
}

void WebSocketChatService::restoreCache(const QString& sessionId) {
  state_->cacheDesk.restore(sessionId);
}

const WebSocketChatService::Messages& WebSocketChatService::restoredFromCache() const {
  return state_->cacheDesk.restoredFromCache();
}

void WebSocketChatService::forgetSessionCache(const QString& sessionId) {
  state_->cacheDesk.forget(sessionId);
}

void WebSocketChatService::loadThinkingSteps(const QString& sessionId) {
  state_->cacheDesk.loadThinkingSteps(sessionId);
}

const SessionCacheStore& WebSocketChatService::cacheStore() {
  return state_->cacheDesk.files();
}
