#include "chat/engine/WebSocketChatService.h"

#include "core/ConfigManager.h"
#include "core/Sha256.h"
#include "platform/SettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>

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

namespace {
const QString kCacheOwnerKey = QStringLiteral("chat_session_cache_owner");
}  // namespace

QString WebSocketChatService::State::cacheOwner() const {
  const ConfigManager& config = engine.env_.config;
  const QString unionId = config.userUnionId().value_or(QString());
  if (unionId.isEmpty()) return {};
  const QJsonArray identity{unionId, config.tenantCode().value_or(QString())};
  return sha256HexPrefix(QString::fromUtf8(QJsonDocument(identity).toJson(QJsonDocument::Compact)),
                         32);
}

QString WebSocketChatService::State::claimedCacheOwner() const {
  return engine.env_.settings.value(kCacheOwnerKey).toString();
}

void WebSocketChatService::State::claimCacheOwner(const QString& owner) {
  engine.env_.settings.setValue(kCacheOwnerKey, owner);
}
