#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/CardOutcomes.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/SessionCacheStore.h"
#include "core/AppLogger.h"
#include "core/MainThreadCheck.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr qint64 cacheLifeMSecs =
    std::chrono::milliseconds(ChatEngineTimings::sessionCacheTTL).count();

void cacheLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("WebSocketChat"), message);
}

void cacheTrace(const QString& message) {
  AppLogger::shared().log(QStringLiteral("MsgTrace"), message);
}

// Session ids in log lines: their first 8 characters.
QString cacheSid(const QString& sessionId) {
  return sessionId.left(8);
}

QList<ChatMessage> cacheTrimmed(const QList<ChatMessage>& messages) {
  if (messages.size() <= ChatEngineTimings::sessionCacheTrimAbove) return messages;
  return messages.last(ChatEngineTimings::sessionCacheKeepLast);
}

}  // namespace

const WebSocketChatService::Messages& WebSocketChatService::restoredFromCache() const {
  return state_->restoredFromCache;
}

SessionCacheStore& WebSocketChatService::State::cacheFiles() {
  if (!cacheStore) {
    cacheStore = std::make_shared<SessionCacheStore>(
        SessionCacheStore::Folders{
            .messages = sessionMessagesDirectory(),
            .thinkingSteps = thinkingStepsDirectory(),
            .attachments = engine.sessionAttachmentsDirectory(),
        },
        engine.env_.cacheReads);
    cacheStore->onWriteFailed(&engine, [this](const QString& folder, const QString& cause) {
      Q_EMIT engine.cacheWriteFailed(folder, cause);
    });
  }
  return *cacheStore;
}

const SessionCacheStore& WebSocketChatService::cacheStore() {
  return state_->cacheFiles();
}

void WebSocketChatService::saveCache(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  const Messages& shown = messages();
  const qsizetype streaming = std::count_if(shown.cbegin(), shown.cend(),
                                            [](const ChatMessage& m) { return m.isStreaming; });
  Messages kept = cacheTrimmed(shown);
  // A live stream goes on filling its message in the background; otherwise the message was
  // cut off and must not look as if it still runs when the session comes back.
  const bool live = state_->rounds.streams().contains(sessionId);
  const QDateTime now = state_->nowDateTime();
  if (!live && streaming != 0) {
    for (qsizetype i = 0; i < kept.size(); ++i) {
      if (!std::as_const(kept)[i].isStreaming) continue;
      if (!kept[i].text.isEmpty()) state_->rounds.noteInterruption(sessionId);
      kept[i].finishRunningSteps(StepStatus::failed, now);
    }
  }
  Steps steps = currentThinkingSteps();
  if (!live) ThinkingStep::finishAllRunning(steps, StepStatus::failed, true, now);
  state_->caches.keep(sessionId, kept, steps, state_->nowMSecs());
  // The memory entry is now newer than the file a pending disk read brings.
  state_->diskRestoreTickets.remove(sessionId);

  state_->writeSessionMessagesFile(kept, sessionId);
  const bool trimmed = shown.size() > ChatEngineTimings::sessionCacheTrimAbove;
  cacheLog(QStringLiteral("📦 saveCache sid=") + cacheSid(sessionId) + QStringLiteral(" msgs=") +
           QString::number(shown.size()) +
           (trimmed ? QStringLiteral("(trimmed→%1)").arg(ChatEngineTimings::sessionCacheKeepLast)
                    : QString()) +
           QStringLiteral(" streaming=") + QString::number(streaming));
  state_->evictExpiredCaches();
}

void WebSocketChatService::restoreCache(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  setSessionInputTokens(0);
  setSessionOutputTokens(0);
  state_->restoredFromCache.clear();
  const QString sid = cacheSid(sessionId);

  const auto saved = state_->caches.savedAt().constFind(sessionId);
  if (saved != state_->caches.savedAt().cend() && state_->nowMSecs() - *saved > cacheLifeMSecs) {
    cacheLog(QStringLiteral("⏱ cache TTL expired sid=") + sid +
             QStringLiteral(", reloading from SQLite"));
    state_->caches.forget(sessionId);
    setMessages({});
    setCurrentThinkingSteps({});
    return;
  }

  if (state_->caches.messages().contains(sessionId)) {
    cacheTrace(QStringLiteral("restoreCache sid=%1 prevCount=%2 cachedCount=%3 fromDisk=false")
                   .arg(sid)
                   .arg(messages().size())
                   .arg(state_->caches.messages().value(sessionId).size()));
    state_->keeper.sweepOrphanBubbles(sessionId);
    const Messages cached = state_->caches.messages().value(sessionId);
    setMessages(cached);
    state_->restoredFromCache = cached;
    state_->restoreCurrentThinkingSteps(sessionId);
    cacheLog(QStringLiteral("🔄 restoreCache sid=%1 msgs=%2 hit=true").arg(sid).arg(cached.size()));
    return;
  }

  setMessages({});
  state_->restoreCurrentThinkingSteps(sessionId);
  cacheTrace(QStringLiteral("restoreCache sid=") + sid +
             QStringLiteral(" mem-miss → async disk read"));
  const quint64 ticket = ++state_->nextDiskRestoreTicket;
  state_->diskRestoreTickets.insert(sessionId, ticket);
  state_->cacheFiles().readMessages(sessionId, this,
                                    [this, sessionId, ticket, owner = state_->workOwner()](
                                        const std::optional<Messages>& restored) {
                                      state_->applyDiskRestore(sessionId, ticket, owner, restored);
                                    });
}

void WebSocketChatService::State::applyDiskRestore(const QString& sessionId, quint64 ticket,
                                                   const OwnerStamp& owner,
                                                   const std::optional<Messages>& restored) {
  VELTO_EXPECT_MAIN_THREAD();
  // Files of an identity that left are not shown to the next one.
  if (!ownsWork(owner)) return;
  if (engine.currentSessionId() != sessionId) return;
  // A save or a reset since the read began holds newer state than the file.
  if (diskRestoreTickets.value(sessionId) != ticket) return;
  diskRestoreTickets.remove(sessionId);
  const QString sid = cacheSid(sessionId);
  if (!restored || restored->isEmpty()) {
    cacheTrace(QStringLiteral("restoreCache sid=") + sid + QStringLiteral(" async disk empty"));
    return;
  }
  // Kept without a save time: an entry from disk is not aged out until the session is saved.
  caches.keepMessages(sessionId, *restored);
  if (!engine.messages().isEmpty()) {
    cacheTrace(QStringLiteral("restoreCache sid=%1 async disk skipped (net filled %2)")
                   .arg(sid)
                   .arg(engine.messages().size()));
    laySavedBlocksOver(*restored);
    return;
  }
  engine.setMessages(*restored);
  restoredFromCache = *restored;
  cacheLog(QStringLiteral("🔄 restoreCache sid=%1 msgs=%2 hit=true(disk-async)")
               .arg(sid)
               .arg(restored->size()));
}

void WebSocketChatService::State::laySavedBlocksOver(const Messages& saved) {
  // A history row may hold the reply's confirmations but never what only this app drew (a
  // file-change card, a status line) nor that a card streamed here: a reply the file holds
  // under the row's id (its own or the service's) gives them back.
  const auto cards = [](const ChatMessage& message) {
    return std::count_if(message.contentBlocks.cbegin(), message.contentBlocks.cend(),
                         [](const ContentBlock& b) {
                           return b.confirmAction.has_value() || b.fileChange.has_value();
                         });
  };
  Messages shown = engine.messages();
  bool changed = false;
  for (ChatMessage& row : shown) {
    if (row.role != ChatMessage::Role::assistant) continue;
    const auto kept = std::find_if(saved.cbegin(), saved.cend(), [&row](const ChatMessage& m) {
      return m.role == row.role && (m.id == row.id || m.serverMsgId == row.id);
    });
    if (kept == saved.cend()) continue;
    if (cards(*kept) <= cards(row)) {
      const QList<ContentBlock> before = row.contentBlocks;
      CardOutcomes::keepLocalCards(*kept, row);
      changed = changed || row.contentBlocks != before;
      continue;
    }
    row.contentBlocks = kept->contentBlocks;
    if (!row.elapsedSeconds) row.elapsedSeconds = kept->elapsedSeconds;
    changed = true;
  }
  if (changed) engine.setMessages(shown);
}

void WebSocketChatService::State::restoreCurrentThinkingSteps(const QString& sessionId) {
  if (rounds.streams().contains(sessionId)) {
    const auto background = caches.backgroundSteps().constFind(sessionId);
    engine.setCurrentThinkingSteps(background != caches.backgroundSteps().cend()
                                       ? *background
                                       : caches.steps().value(sessionId));
    return;
  }
  // No stream runs for the session: its steps are over.
  Steps steps = caches.steps().value(sessionId);
  ThinkingStep::finishAllRunning(steps, StepStatus::completed, false, nowDateTime());
  engine.setCurrentThinkingSteps(steps);
}

void WebSocketChatService::State::evictExpiredCaches() {
  VELTO_EXPECT_MAIN_THREAD();
  const qint64 now = nowMSecs();
  QStringList expired;
  for (auto it = caches.savedAt().cbegin(); it != caches.savedAt().cend(); ++it) {
    if (now - it.value() > cacheLifeMSecs) expired.append(it.key());
  }
  for (const QString& sessionId : std::as_const(expired)) caches.forget(sessionId);
  if (!expired.isEmpty()) {
    cacheLog(QStringLiteral("🧹 evictExpiredCaches: removed %1 sessions").arg(expired.size()));
  }
}

void WebSocketChatService::State::writeSessionMessagesFile(const Messages& messages,
                                                           const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  Messages finished;
  for (const ChatMessage& message : cacheTrimmed(messages)) {
    if (!message.isStreaming) finished.append(message);
  }
  // Without a finished message the file on disk stays as it is.
  if (finished.isEmpty()) return;
  cacheFiles().writeMessages(sessionId, finished);
  // What the rounds did outlives the caches, which a sign-out or a team switch empties.
  for (const ChatMessage& message : std::as_const(finished))
    confirmCards.outcomes().keepRound(sessionId, message);
}

void WebSocketChatService::State::saveThinkingSteps(const Steps& steps, const QString& msgId,
                                                    const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (steps.isEmpty()) return;
  cacheFiles().writeSteps(sessionId, msgId, steps);
}

void WebSocketChatService::loadThinkingSteps(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  state_->cacheFiles().readSteps(
      sessionId, this,
      [this, sessionId,
       owner = state_->workOwner()](const SessionCacheStore::StepsByMessage& steps) {
        if (steps.isEmpty() || !state_->ownsWork(owner) || currentSessionId() != sessionId) return;
        Messages shown = messages();
        bool filled = false;
        for (qsizetype i = 0; i < shown.size(); ++i) {
          const ChatMessage& message = std::as_const(shown)[i];
          if (message.role != ChatMessage::Role::assistant || !message.thinkingSteps.isEmpty())
            continue;
          const auto stored = steps.constFind(message.id);
          if (stored == steps.cend()) continue;
          shown[i].thinkingSteps = *stored;
          filled = true;
        }
        if (filled) setMessages(shown);
      });
}

void WebSocketChatService::forgetSessionCache(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  const bool held = state_->caches.forget(sessionId);
  state_->diskRestoreTickets.remove(sessionId);
  state_->cacheFiles().removeMessages(sessionId);
  cacheLog(QStringLiteral("🧹 forgetSessionCache sid=") + cacheSid(sessionId) +
           QStringLiteral(" held=") + (held ? QStringLiteral("true") : QStringLiteral("false")));
}

void WebSocketChatService::State::dropCacheFiles() {
  diskRestoreTickets.clear();
  cacheFiles().dropPendingWrites();
}
