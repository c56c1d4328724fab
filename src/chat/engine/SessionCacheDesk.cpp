#include "chat/engine/SessionCacheDesk.h"

#include "chat/engine/CardOutcomes.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/ConfirmCards.h"
#include "chat/engine/EngineClock.h"
#include "chat/engine/RoundKeeper.h"
#include "chat/engine/SeenRoundEnds.h"
#include "chat/engine/SessionCacheSetup.h"
#include "chat/engine/SessionCacheStore.h"
#include "chat/engine/SessionMessageCache.h"
#include "chat/engine/ShownSessionWrites.h"
#include "chat/engine/WorkOwnership.h"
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

// A longer list keeps its newest messages. A round the cut would part from its question keeps
// it when its reply holds what only this machine saw of it (an unfinished end, re-sends): a
// reply with no question before it has no place among the service's rows.
QList<ChatMessage> cacheTrimmed(const QList<ChatMessage>& messages) {
  if (messages.size() <= ChatEngineTimings::sessionCacheTrimAbove) return messages;
  qsizetype kept = ChatEngineTimings::sessionCacheKeepLast;
  const ChatMessage& first = messages.at(messages.size() - kept);
  const ChatMessage& before = messages.at(messages.size() - kept - 1);
  if (before.role == ChatMessage::Role::user && first.role == ChatMessage::Role::assistant &&
      (SeenRoundEnds::endedUnfinished(first) || first.resends > 0))
    ++kept;
  return messages.last(kept);
}

// The account signed in claims the cache folders before it reads or writes them. What another
// account left there (it left without signing out: its credentials were kept for its run only)
// goes, before the writes asked for next; whether it did. Files of a build that named no owner
// are taken as the account's own.
bool claimFiles(SessionCacheSetup& setup, SessionCacheStore& files) {
  const QString owner = setup.cacheOwner();
  if (owner.isEmpty()) return false;
  const QString claimed = setup.claimedCacheOwner();
  if (claimed == owner) return false;
  setup.claimCacheOwner(owner);
  if (claimed.isEmpty()) return false;
  files.dropPendingWrites();
  return true;
}

}  // namespace

SessionCacheDesk::SessionCacheDesk(WebSocketChatService& engine, const Core& core,
                                   SessionMessageCache& caches, RoundKeeper& keeper)
    : engine_(engine), core_(core), caches_(caches), keeper_(keeper) {}

SessionCacheStore& SessionCacheDesk::files() {
  if (!files_) {
    files_ = std::make_shared<SessionCacheStore>(
        SessionCacheStore::Folders{
            .messages = messagesDirectory(),
            .thinkingSteps = stepsDirectory(),
            .attachments = engine_.sessionAttachmentsDirectory(),
        },
        core_.setup.cacheReads());
    files_->onWriteFailed(&engine_, [this](const QString& folder, const QString& cause) {
      Q_EMIT engine_.cacheWriteFailed(folder, cause);
    });
  }
  return *files_;
}

QString SessionCacheDesk::messagesDirectory() const {
  return core_.setup.supportFolder() + QStringLiteral("/sessionMessages");
}

QString SessionCacheDesk::stepsDirectory() const {
  return core_.setup.supportFolder() + QStringLiteral("/thinkingSteps");
}

void SessionCacheDesk::save(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  const Messages& shown = engine_.messages();
  const qsizetype streaming = std::count_if(shown.cbegin(), shown.cend(),
                                            [](const ChatMessage& m) { return m.isStreaming; });
  Messages kept = cacheTrimmed(shown);
  // A live stream goes on filling its message in the background; otherwise the message was
  // cut off and must not look as if it still runs when the session comes back.
  const bool live = keeper_.hasLiveRound(sessionId);
  const QDateTime now = core_.clock.nowDateTime();
  if (!live && streaming != 0) {
    for (qsizetype i = 0; i < kept.size(); ++i) {
      if (!std::as_const(kept)[i].isStreaming) continue;
      if (!kept[i].text.isEmpty()) keeper_.noteLeftUnfinished(sessionId);
      kept[i].finishRunningSteps(StepStatus::failed, now);
    }
  }
  Steps steps = engine_.currentThinkingSteps();
  if (!live) ThinkingStep::finishAllRunning(steps, StepStatus::failed, true, now);
  caches_.keep(sessionId, kept, steps, core_.clock.nowMSecs());
  // The memory entry is now newer than the file a pending disk read brings.
  diskRestoreTickets_.remove(sessionId);

  writeMessagesFile(kept, sessionId);
  const bool trimmed = shown.size() > ChatEngineTimings::sessionCacheTrimAbove;
  cacheLog(QStringLiteral("📦 saveCache sid=") + cacheSid(sessionId) + QStringLiteral(" msgs=") +
           QString::number(shown.size()) +
           (trimmed ? QStringLiteral("(trimmed→%1)").arg(ChatEngineTimings::sessionCacheKeepLast)
                    : QString()) +
           QStringLiteral(" streaming=") + QString::number(streaming));
  evictExpired();
}

void SessionCacheDesk::restore(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  core_.shown.setSessionInputTokens(0);
  core_.shown.setSessionOutputTokens(0);
  restoredFromCache_.clear();
  const QString sid = cacheSid(sessionId);

  const auto saved = caches_.savedAt().constFind(sessionId);
  if (saved != caches_.savedAt().cend() && core_.clock.nowMSecs() - *saved > cacheLifeMSecs) {
    cacheLog(QStringLiteral("⏱ cache TTL expired sid=") + sid +
             QStringLiteral(", reloading from SQLite"));
    caches_.forget(sessionId);
    core_.shown.setMessages({});
    core_.shown.setCurrentThinkingSteps({});
    return;
  }

  if (caches_.messages().contains(sessionId)) {
    cacheTrace(QStringLiteral("restoreCache sid=%1 prevCount=%2 cachedCount=%3 fromDisk=false")
                   .arg(sid)
                   .arg(engine_.messages().size())
                   .arg(caches_.messages().value(sessionId).size()));
    keeper_.sweepOrphanBubbles(sessionId);
    const Messages cached = caches_.messages().value(sessionId);
    core_.shown.setMessages(cached);
    restoredFromCache_ = cached;
    restoreCurrentThinkingSteps(sessionId);
    cacheLog(QStringLiteral("🔄 restoreCache sid=%1 msgs=%2 hit=true").arg(sid).arg(cached.size()));
    return;
  }

  core_.shown.setMessages({});
  restoreCurrentThinkingSteps(sessionId);
  // None of another account's files is shown; this session's goes at once, before any read.
  if (claimFiles(core_.setup, files())) {
    files().removeMessages(sessionId);
    cacheLog(QStringLiteral("🧹 session caches of another account dropped sid=") + sid);
    return;
  }
  cacheTrace(QStringLiteral("restoreCache sid=") + sid +
             QStringLiteral(" mem-miss → async disk read"));
  const quint64 ticket = ++nextDiskRestoreTicket_;
  diskRestoreTickets_.insert(sessionId, ticket);
  // The read's context is the engine, which this desk lives as long as.
  files().readMessages(sessionId, &engine_,
                       [this, sessionId, ticket,
                        owner = core_.work.workOwner()](const std::optional<Messages>& restored) {
                         applyDiskRestore(sessionId, ticket, owner, restored);
                       });
}

void SessionCacheDesk::applyDiskRestore(const QString& sessionId, quint64 ticket,
                                        const OwnerStamp& owner,
                                        const std::optional<Messages>& restored) {
  VELTO_EXPECT_MAIN_THREAD();
  // Files of an identity that left are not shown to the next one.
  if (!core_.work.ownsWork(owner)) return;
  if (engine_.currentSessionId() != sessionId) return;
  // A save or a reset since the read began holds newer state than the file.
  if (diskRestoreTickets_.value(sessionId) != ticket) return;
  diskRestoreTickets_.remove(sessionId);
  const QString sid = cacheSid(sessionId);
  if (!restored || restored->isEmpty()) {
    cacheTrace(QStringLiteral("restoreCache sid=") + sid + QStringLiteral(" async disk empty"));
    return;
  }
  // Kept without a save time: an entry from disk is not aged out until the session is saved.
  caches_.keepMessages(sessionId, *restored);
  if (!engine_.messages().isEmpty()) {
    cacheTrace(QStringLiteral("restoreCache sid=%1 async disk skipped (net filled %2)")
                   .arg(sid)
                   .arg(engine_.messages().size()));
    laySavedBlocksOver(*restored);
    return;
  }
  core_.shown.setMessages(*restored);
  restoredFromCache_ = *restored;
  cacheLog(QStringLiteral("🔄 restoreCache sid=%1 msgs=%2 hit=true(disk-async)")
               .arg(sid)
               .arg(restored->size()));
}

void SessionCacheDesk::laySavedBlocksOver(const Messages& saved) {
  // What this machine saw of its rounds comes first, as it does on a page that lands after the
  // file: a round re-sent here shows once, a reply seen unfinished keeps its end.
  // A history row may hold the reply's confirmations but never what only this app drew (a
  // file-change card, a status line) nor that a card streamed here: a reply the file holds
  // under the row's id (its own or the service's) gives them back.
  const auto cards = [](const ChatMessage& message) {
    return std::count_if(message.contentBlocks.cbegin(), message.contentBlocks.cend(),
                         [](const ContentBlock& b) {
                           return b.confirmAction.has_value() || b.fileChange.has_value() ||
                                  b.heldChanges.has_value();
                         });
  };
  Messages shown = SeenRoundEnds::layOver(saved, engine_.messages(), !engine_.hasMoreMessages());
  bool changed = shown != engine_.messages();
  for (ChatMessage& row : shown) {
    if (row.role != ChatMessage::Role::assistant) continue;
    const auto kept = std::find_if(saved.cbegin(), saved.cend(), [&row](const ChatMessage& m) {
      return m.role == row.role && (m.id == row.id || m.serverMsgId == row.id);
    });
    if (kept == saved.cend()) continue;
    // A row that finished a round seen unfinished here keeps its own blocks.
    if (cards(*kept) <= cards(row) || SeenRoundEnds::endedUnfinished(*kept)) {
      const QList<ContentBlock> before = row.contentBlocks;
      CardOutcomes::keepLocalCards(*kept, row);
      changed = changed || row.contentBlocks != before;
      continue;
    }
    row.contentBlocks = kept->contentBlocks;
    if (!row.elapsedSeconds) row.elapsedSeconds = kept->elapsedSeconds;
    changed = true;
  }
  if (changed) core_.shown.setMessages(shown);
}

void SessionCacheDesk::restoreCurrentThinkingSteps(const QString& sessionId) {
  if (keeper_.hasLiveRound(sessionId)) {
    const auto background = caches_.backgroundSteps().constFind(sessionId);
    core_.shown.setCurrentThinkingSteps(background != caches_.backgroundSteps().cend()
                                            ? *background
                                            : caches_.steps().value(sessionId));
    return;
  }
  // No stream runs for the session: its steps are over.
  Steps steps = caches_.steps().value(sessionId);
  ThinkingStep::finishAllRunning(steps, StepStatus::completed, false, core_.clock.nowDateTime());
  core_.shown.setCurrentThinkingSteps(steps);
}

void SessionCacheDesk::evictExpired() {
  VELTO_EXPECT_MAIN_THREAD();
  const qint64 now = core_.clock.nowMSecs();
  QStringList expired;
  for (auto it = caches_.savedAt().cbegin(); it != caches_.savedAt().cend(); ++it) {
    if (now - it.value() > cacheLifeMSecs) expired.append(it.key());
  }
  for (const QString& sessionId : std::as_const(expired)) caches_.forget(sessionId);
  if (!expired.isEmpty()) {
    cacheLog(QStringLiteral("🧹 evictExpiredCaches: removed %1 sessions").arg(expired.size()));
  }
}

void SessionCacheDesk::writeMessagesFile(const Messages& messages, const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  Messages finished;
  for (const ChatMessage& message : cacheTrimmed(messages)) {
    if (!message.isStreaming) finished.append(message);
  }
  // Without a finished message the file on disk stays as it is.
  if (finished.isEmpty()) return;
  claimFiles(core_.setup, files());
  files().writeMessages(sessionId, finished);
  // What the rounds did outlives the caches, which a sign-out or a team switch empties.
  for (const ChatMessage& message : std::as_const(finished))
    core_.cards.keepRoundOutcomes(sessionId, message);
}

void SessionCacheDesk::writeSteps(const Steps& steps, const QString& msgId,
                                  const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (steps.isEmpty()) return;
  claimFiles(core_.setup, files());
  files().writeSteps(sessionId, msgId, steps);
}

void SessionCacheDesk::loadThinkingSteps(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  files().readSteps(
      sessionId, &engine_,
      [this, sessionId,
       owner = core_.work.workOwner()](const SessionCacheStore::StepsByMessage& steps) {
        if (steps.isEmpty() || !core_.work.ownsWork(owner) ||
            engine_.currentSessionId() != sessionId)
          return;
        Messages shown = engine_.messages();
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
        if (filled) core_.shown.setMessages(shown);
      });
}

void SessionCacheDesk::forget(const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  const bool held = caches_.forget(sessionId);
  diskRestoreTickets_.remove(sessionId);
  files().removeMessages(sessionId);
  cacheLog(QStringLiteral("🧹 forgetSessionCache sid=") + cacheSid(sessionId) +
           QStringLiteral(" held=") + (held ? QStringLiteral("true") : QStringLiteral("false")));
}

void SessionCacheDesk::dropFiles() {
  diskRestoreTickets_.clear();
  files().dropPendingWrites();
}
