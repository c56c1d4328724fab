#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/engine/ChatStreamRequest.h"
#include "chat/engine/MessageAttachment.h"
#include "chat/engine/ThinkingStep.h"
#include "chat/engine/TurnSendOptions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QByteArray;
class QDateTime;
class QJsonObject;
class CachedSessions;
class ConfirmCards;
class DeadlineRequests;
class EngineClock;
class QNetworkRequest;
class RoundMessages;
class RoundRegistry;
class ServiceAddresses;
class SessionFiles;
class ShownSessionWrites;
class StreamApplier;
class StreamTransfer;
class TaskSnapshots;
class WebSocketChatService;
class WorkOwnership;
struct ChatServiceReply;
struct ChatStreamEnd;
struct ProjectFileChange;
struct ProjectSnapshotHandle;
struct RoundDuplicate;
struct StreamAssembly;

// A round's life after its request: the round opened with its bubbles, its live record and
// the preflight watchdog; each attempt of its stream and what follows its end (a retry, the
// reconciliation of a refused, duplicated or broken round, or the settlement); the idle ticks
// that ask the service about a silent stream; the repairs of a stalled preparation, a stale
// record and orphan bubbles. What happens when a round stalls, is refused or is duplicated is
// answered here. Part of the engine, on the main thread, over the engine's round registry,
// caches and shown session.
class RoundKeeper {
 public:
  // What the keeper calls of the engine's inside, one slice each.
  struct Core {
    EngineClock& clock;
    WorkOwnership& work;
    ShownSessionWrites& shown;
    ServiceAddresses& service;
    DeadlineRequests& requests;
    CachedSessions& caches;
    SessionFiles& files;
    TaskSnapshots& snapshots;
    ConfirmCards& cards;
    RoundMessages& roundMessages;
  };

  // `stream` lands what a round's stream brought before its end state is applied.
  RoundKeeper(WebSocketChatService& engine, const Core& core, RoundRegistry& registry,
              StreamApplier& stream);

  // ---- Opening -----------------------------------------------------------------------------
  // Opens a round of `sessionId`: the user's message and the reply's placeholder in the shown
  // list, the stream's record (holding the turn's `options`) and its watchdog. Returns the
  // round's message id. `sender` and `traceTag` name the path in the log.
  QString openRound(const QString& sessionId, const QString& text,
                    const QList<MessageAttachment>& attachments, TurnSendOptions options,
                    const QString& sender, const QString& traceTag);
  // Ends the round when its request has not started in time.
  void armPreflightWatchdog(const QString& sessionId, const QString& msgId);

  // ---- A round while its turn is prepared (the pipeline's steps ask and tell the keeper) -----
  // Whether the session has a live round / whether it is the round of `msgId`.
  bool hasLiveRound(const QString& sessionId) const;
  bool isLive(const QString& sessionId, const QString& msgId) const;
  // The message the session's live round fills; none without a live round.
  std::optional<QString> liveMessageId(const QString& sessionId) const;
  // Whether the session's live round is another message's than `msgId`.
  bool hasOtherRound(const QString& sessionId, const QString& msgId) const;
  // Whether the session's live round has its stream's transfer running.
  bool streamIsTransferring(const QString& sessionId) const;
  // Cancels the transfer of the round of `msgId`, if it is the session's live one.
  void cancelTransfer(const QString& sessionId, const QString& msgId) const;
  // The stream of the session's live round ended: its record goes (its reply stays).
  void endStream(const QString& sessionId);
  // A reply of the session was left streaming with no live round behind it.
  void noteLeftUnfinished(const QString& sessionId);

  // ---- The reply a stream puts together (the stream applier's working record) ---------------
  // The session's assembly, made empty when it has none; or null when it has none.
  StreamAssembly& assembly(const QString& sessionId);
  StreamAssembly* findAssembly(const QString& sessionId);
  const StreamAssembly* findAssembly(const QString& sessionId) const;
  void dropAssembly(const QString& sessionId);
  // The round's folder copy, kept while the round is live; false (nothing kept) once it is not.
  bool keepSnapshot(const QString& sessionId, const QString& msgId,
                    const ProjectSnapshotHandle& snapshot);
  // The round's attachments upload; once they are up, the round of `msgId` (false when it is
  // no longer the session's) starts its preparation clock and watchdog again.
  void noteUploading(const QString& sessionId);
  bool resumeAfterUpload(const QString& sessionId, const QString& msgId);
  // The options the round of `msgId` took when it opened, handed out once (none: another
  // round's, or taken).
  TurnSendOptions takeSendOptions(const QString& sessionId, const QString& msgId);
  // The round's request goes out: its first attempt starts, the session's record holds it and
  // the idle tick watches it.
  void sendRequest(const ChatStreamRequest& request, const QString& msgId,
                   const std::optional<QString>& sessionId);

  // ---- Attempts and their end --------------------------------------------------------------
  // One attempt of a round's stream, started; a retry is the same request with the next
  // attempt number.
  std::shared_ptr<StreamTransfer> startChatStream(const ChatStreamRequest& request,
                                                  const QString& msgId,
                                                  const std::optional<QString>& sessionId,
                                                  int attempt, int maxRetries);
  // An attempt ended: retry it, hand the round to its reconciliation, or settle it.
  void decideStreamRetryOrFinish(const ChatStreamEnd& end);
  // Sends the stream's request again for the same record; skipped when the record is gone or
  // belongs to another message. The re-sent round answers from the start, so the bubble drops
  // what the broken attempt had shown and the new reply takes its place.
  void startStreamRetry(const QNetworkRequest& request, const QByteArray& body,
                        const QString& msgId, const QString& sessionId, int attempt,
                        int maxRetries);
  // The reply's bubble emptied for the re-sent `attempt`, which it counts as its resends.
  void clearAttemptForRetry(const QString& sessionId, const QString& msgId, int attempt);

  // ---- Silent streams ----------------------------------------------------------------------
  // A chunk of the session's stream arrived.
  void noteStreamBytes(const QString& sessionId);
  void scheduleStreamIdleTick(const QString& sessionId, const QString& msgId);
  void streamIdleTick(const QString& sessionId, const QString& msgId);
  // The round of a silent stream, asked of the service, and the answer applied.
  void checkRoundStatus(const QString& sessionId, const QString& msgId);
  void applyRoundStatus(const QString& sessionId, const QString& msgId, const QString& status,
                        const std::optional<QJsonObject>& latest);

  // ---- Refused and broken rounds -----------------------------------------------------------
  // A 409 that repeats a round the service has; following that round until it lands.
  void handleDuplicateRound(const QString& sessionId, const QString& msgId,
                            const RoundDuplicate& duplicate, const QString& detail);
  void reconcileDuplicateRound(const QString& sessionId, const QString& msgId,
                               const RoundDuplicate& duplicate, int attempt);
  // A 409 because the session's previous round still runs.
  void handleRoundBusy(const QString& sessionId, const QString& msgId, int attempt,
                       bool batchCancelled, const QString& detail);
  void removeUnacceptedSend(const QString& sessionId, const QString& msgId);
  std::optional<QString> userTextBefore(const QString& sessionId, const QString& msgId) const;
  void returnTextToComposer(const QString& text, const QString& sessionId);
  // A broken stream's round, asked of the service every few seconds until it is known.
  void reconcileDisconnectedRound(const QString& sessionId, const QString& msgId,
                                  const QString& failureText, int attempt,
                                  const QString& pendingText);

  // ---- Settlement --------------------------------------------------------------------------
  // Ends the message's streaming state wherever it is shown or cached (`sessionId` empty: the
  // shown list only); puts a notice into a message that shows no text of its own; finishes a
  // round the service completed; fails one.
  void forceStopStreaming(const QString& msgId, const QString& sessionId, const QString& reason);
  void showRoundPendingNotice(const QString& msgId, const QString& sessionId, const QString& text);
  void finishReconciledRound(const QString& sessionId, const QString& msgId, const QString& reason);
  void failReconciledRound(const QString& sessionId, const QString& msgId, const QString& status,
                           const QString& text);
  std::optional<QDateTime> lastUserMessageTime(const QString& sessionId) const;
  // The round is over: its snapshot's changes listed, its record dropped, orphan bubbles
  // closed, and the service's copy shown when the answer never reached the shown list.
  void settleRound(const QString& msgId, const std::optional<QString>& sessionId);
  // Lists the round's file changes off the main thread and adds their card to its reply
  // (RoundKeeperFileChanges.cpp); a snapshot without changes or without its reply is discarded.
  void finalizeProjectSnapshot(const ProjectSnapshotHandle& handle, const QString& msgId,
                               bool fallback);
  void appendFileChangeCard(const QString& msgId, const ProjectSnapshotHandle& handle,
                            const QList<ProjectFileChange>& changes, bool fallback);

  // ---- Repairs -----------------------------------------------------------------------------
  // Before a send: drops the session's record when its message no longer streams, and ends a
  // preparation that stalled.
  void reconcileStaleStream(const QString& sessionId);
  void forceUnstickPreflight(const QString& sessionId, const QString& msgId, const QString& reason);
  // Closes the bubbles of a session left streaming without a record.
  void sweepOrphanBubbles(const QString& sessionId);
  // Runs `edit` on the message in the shown list and in the session's cache (written back to
  // its file when it changed); where it changed: "fg", "cache".
  QStringList editRoundMessage(const QString& msgId, const QString& sessionId,
                               const std::function<bool(ChatMessage&)>& edit);

 private:
  using Messages = QList<ChatMessage>;
  using Steps = QList<ThinkingStep>;

  void giveUpRound(const QString& sessionId, const QString& msgId, const QString& failureText,
                   const QString& reason);
  // The round-status query of the session; false when its URL cannot be formed.
  bool sendRoundStatusQuery(const QString& sessionId,
                            std::function<void(const ChatServiceReply&)> completion);

  WebSocketChatService& engine_;
  Core core_;
  // The round registry is reached through the keeper alone.
  RoundRegistry& registry_;
  StreamApplier& stream_;
};
