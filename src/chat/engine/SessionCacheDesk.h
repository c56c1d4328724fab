#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/engine/ThinkingStep.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class ConfirmCards;
class EngineClock;
class RoundKeeper;
class SessionCacheSetup;
class SessionCacheStore;
class SessionMessageCache;
class ShownSessionWrites;
class WebSocketChatService;
class WorkOwnership;
struct OwnerStamp;

// The session caches: what a session the user leaves keeps in memory (SessionMessageCache, the
// engine's record) and on disk (SessionCacheStore, its files), and what a session the user comes
// back to shows of them. A part of the engine, made with it and gone with it, over the memory
// record; it owns the files, the disk reads each session waits for and what the last restore
// showed. Main thread.
class SessionCacheDesk {
 public:
  using Messages = QList<ChatMessage>;
  using Steps = QList<ThinkingStep>;

  // What the desk calls of the engine's inside, one slice each.
  struct Core {
    EngineClock& clock;
    WorkOwnership& work;
    ShownSessionWrites& shown;
    ConfirmCards& cards;
    SessionCacheSetup& setup;
  };

  SessionCacheDesk(WebSocketChatService& engine, const Core& core, SessionMessageCache& caches,
                   RoundKeeper& keeper);

  // ---- The engine's public cache operations (see ChatEngine.h) -----------------------------
  void save(const QString& sessionId);
  void restore(const QString& sessionId);
  const Messages& restoredFromCache() const { return restoredFromCache_; }
  void forget(const QString& sessionId);
  void loadThinkingSteps(const QString& sessionId);

  // ---- The engine's own steps over the caches ------------------------------------------------
  // The files of the caches, made on first use.
  SessionCacheStore& files();
  // The cache folders of messages and of steps.
  QString messagesDirectory() const;
  QString stepsDirectory() const;
  // Drops the memory entries saved longer ago than the cache's life.
  void evictExpired();
  // Writes the finished ones of `messages` (the last 80 of more than 100) to the session's
  // message file, after the writes asked for before; the steps file of a message the same way.
  void writeMessagesFile(const Messages& messages, const QString& sessionId);
  void writeSteps(const Steps& steps, const QString& msgId, const QString& sessionId);
  // The reset's part: pending disk reads are forgotten and pending writes dropped (the engine
  // empties the folders after).
  void dropFiles();

 private:
  void restoreCurrentThinkingSteps(const QString& sessionId);
  void applyDiskRestore(const QString& sessionId, quint64 ticket, const OwnerStamp& owner,
                        const std::optional<Messages>& messages);
  // The server's rows came first: each shown reply that the saved copy holds with more cards
  // takes the saved reply's blocks and time taken.
  void laySavedBlocksOver(const Messages& saved);

  WebSocketChatService& engine_;
  Core core_;
  SessionMessageCache& caches_;
  RoundKeeper& keeper_;
  // The files, made on first use; what the last restore showed; the disk read each session
  // waits for (a save or a reset makes it stale).
  std::shared_ptr<SessionCacheStore> files_;
  Messages restoredFromCache_;
  QHash<QString, quint64> diskRestoreTickets_;
  quint64 nextDiskRestoreTicket_ = 0;
};
