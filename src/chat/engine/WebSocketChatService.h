#pragma once

#include "chat/engine/ActionCardData.h"
#include "chat/engine/ChatEngineEnvironment.h"
#include "chat/engine/ChatEngineHooks.h"
#include "chat/engine/ChatMessage.h"
#include "chat/engine/SessionStream.h"
#include "chat/engine/StreamAssembly.h"
#include "chat/engine/StreamEventTarget.h"
#include "chat/engine/ThinkingStep.h"
#include "chat/engine/WSConnectionState.h"
#include "core/ObservableField.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>
#include <tuple>

// The chat engine: the state of the shown session, the live streams of every session, the
// per-session caches and the push connection to the chat gateway. One per process, on the
// main thread; the chat views observe its properties.
//
// Its work is split by concern: this file and WebSocketChatService.cpp hold the state, the
// session-switch notice, the one-shot send options and the reset; the other groups live in
// their own files of this type (WebSocketChatService<Group>.cpp) or in the units they drive.
class WebSocketChatService : public QObject {
  Q_OBJECT

 public:
  using Messages = QList<ChatMessage>;
  using Steps = QList<ThinkingStep>;
  using SessionIds = QSet<QString>;
  using OptionalString = std::optional<QString>;
  using ActionCards = QMap<QString, ActionCardData>;

  // The options the composer set for the next send: forced skill, its arguments, persona
  // document references.
  struct ForcedSendOptions {
    std::optional<QString> skillId;
    std::optional<QVariantMap> skillArgs;
    std::optional<QList<int>> personaDocRefs;
  };

  explicit WebSocketChatService(ChatEngineEnvironment environment, QObject* parent = nullptr);
  ~WebSocketChatService() override;

  // The app's engine; fails loudly before the app made it.
  static WebSocketChatService& shared();

  ChatEngineHooks& hooks() { return hooks_; }

  // ---- Published state -------------------------------------------------------------------
  VELTO_OBSERVABLE(Messages, messages, setMessages, {})
  VELTO_OBSERVABLE(bool, isLoadingMessages, setIsLoadingMessages, false)
  VELTO_OBSERVABLE(bool, isLoadingMore, setIsLoadingMore, false)
  VELTO_OBSERVABLE(bool, hasMoreMessages, setHasMoreMessages, true)
  VELTO_OBSERVABLE(WSConnectionState, connectionState, setConnectionState,
                   WSConnectionState::disconnected())
  VELTO_OBSERVABLE(bool, isPending, setIsPending, false)
  VELTO_OBSERVABLE(SessionIds, streamingSessionIds, setStreamingSessionIds, {})
  VELTO_OBSERVABLE(Steps, currentThinkingSteps, setCurrentThinkingSteps, {})
  VELTO_OBSERVABLE(OptionalString, currentSessionId, setCurrentSessionId, std::nullopt)
  VELTO_OBSERVABLE(OptionalString, contextWarning, setContextWarning, std::nullopt)
  VELTO_OBSERVABLE(int, sessionInputTokens, setSessionInputTokens, 0)
  VELTO_OBSERVABLE(int, sessionOutputTokens, setSessionOutputTokens, 0)

  // Cards have no equality (buttons are told apart by their made ids), so every set notifies.
  Q_PROPERTY(ActionCards pendingActionCards READ pendingActionCards WRITE setPendingActionCards
                 NOTIFY pendingActionCardsChanged)

 public:
  const ActionCards& pendingActionCards() const { return pendingActionCards_; }
  void setPendingActionCards(const ActionCards& cards);
  Q_SIGNAL void pendingActionCardsChanged();

  // ---- State and lifecycle ---------------------------------------------------------------
  // The shown session changes (or is about to): republishes the streaming flags and drops the
  // context notice when the session differs from the shown one.
  void noteSessionSwitch(const std::optional<QString>& sessionId);
  // The options of the next send, once: they are cleared as they are taken.
  ForcedSendOptions takeForcedSendOptions();
  void setForcedSendOptions(ForcedSendOptions options) { forcedSendOptions_ = std::move(options); }
  // Sign-out or tenant switch: cancels every stream, empties the memory caches and the cached
  // files of messages and steps, closes the push connection, and clears the shown state once
  // the main thread's current work is done.
  void reset();

  // ---- Streaming flags -------------------------------------------------------------------
  // Publishes `streamingSessionIds` from `sessionStreams` and `isPending` for the shown session.
  void syncStreamingState();
  bool isSessionPending(const QString& sessionId) const;
  // Ids of the session's messages that stream / hold a running step (shown list when the
  // session is shown, else its cached list).
  QSet<QString> streamingMessageIds(const QString& sessionId) const;
  QSet<QString> runningStepMessageIds(const QString& sessionId) const;

  // ---- Push connection (WebSocketChatServicePush.cpp) --------------------------------------
  // Opens the push socket to the chat gateway unless it is open or opening.
  void connect();
  // Closes the push socket and cancels its reconnect (sign-out, tenant switch).
  void disconnectPush();
  // One frame of the gateway, on the main thread; dropped while signed out.
  void handlePushMessage(const QString& text);

  // ---- Stream events (WebSocketChatServiceStream.cpp) -------------------------------------
  // The handlers of the single event types are in WebSocketChatServiceStreamEvents.cpp.
  // One parsed event of a chat stream that fills message `msgId` of `sessionId`.
  void handleSSEEvent(const QJsonObject& event, const QString& msgId, const QString& sessionId);
  // An event of a reply that the gateway relayed for message `msgId` of the shown session.
  void applyPushedStreamFrame(const QJsonObject& frame, const QString& msgId);
  // Marks failed the running steps left on message `msgId` once it no longer streams.
  void settleLateRunningSteps(const QString& msgId, const QString& sessionId,
                              const QString& reason);
  // Messages whose turn took a project snapshot; it is compared with the folder at the
  // reply's "done" and dropped at its "error".
  QSet<QString> turnSnapshotMsgIds;

 private:
  using StreamEventHandler = void (WebSocketChatService::*)(StreamEventTarget&, const QJsonObject&);
  // The one table from event type to its handler; null for a type this build does not know.
  static StreamEventHandler streamEventHandler(const QString& type);
  static void logStreamEvent(const QString& message);
  QDateTime streamNow() const;
  StreamEventTarget streamTarget(const QString& msgId, const QString& sessionId, bool isCurrent,
                                 Messages& messages, Steps& steps);
  void applyToShownSession(const QString& type, const QJsonObject& event, const QString& msgId,
                           const QString& sessionId);
  void applyToBackgroundSession(const QString& type, const QJsonObject& event, const QString& msgId,
                                const QString& sessionId);
  void applyStreamEvent(const QString& type, const QJsonObject& event, StreamEventTarget& target);
  void finishSessionStream(const QString& msgId, const QString& sessionId);
  void publishBeforeEvent(StreamEventTarget& target);
  void showStreamSteps(StreamEventTarget& target);
  void showStreamBlocks(StreamEventTarget& target);
  bool relayNamesShownReply(const QString& msgId, const QString& sessionId) const;
  bool assemblyServesOtherMessage(const QString& sessionId, const QString& msgId) const;
  void applyPushedThinking(const QJsonObject& frame, const QString& msgId);
  // Event handlers, one per type (WebSocketChatServiceStreamEvents.cpp but for the chunk).
  void applyChunk(StreamEventTarget& target, const QJsonObject& event);
  void applyStatus(StreamEventTarget& target, const QJsonObject& event);
  void applyThinking(StreamEventTarget& target, const QJsonObject& event);
  void applyToolCallStart(StreamEventTarget& target, const QJsonObject& event);
  void applyToolCall(StreamEventTarget& target, const QJsonObject& event);
  void applyToolResult(StreamEventTarget& target, const QJsonObject& event);
  void applyConfirmAction(StreamEventTarget& target, const QJsonObject& event);
  void applyParamPanel(StreamEventTarget& target, const QJsonObject& event);
  void applyActionCard(StreamEventTarget& target, const QJsonObject& event);
  void applyImage(StreamEventTarget& target, const QJsonObject& event);
  void applyContextWarning(StreamEventTarget& target, const QJsonObject& event);
  void applyUsage(StreamEventTarget& target, const QJsonObject& event);
  void applyModelFallback(StreamEventTarget& target, const QJsonObject& event);
  void applyDone(StreamEventTarget& target, const QJsonObject& event);
  void applyError(StreamEventTarget& target, const QJsonObject& event);
  // Pieces of the handlers.
  void addToolStep(StreamEventTarget& target, const ThinkingStep& step);
  void mergeToolCall(StreamEventTarget& target, qsizetype stepIndex, ThinkingStep replacement);
  void updateToolProgress(StreamEventTarget& target, const QString& toolId, const QString& text);
  bool appendStreamImage(const MessageAttachment& image, const QString& msgId,
                         const QString& sessionId);
  void closeDoneMessage(StreamEventTarget& target, const QJsonObject& event);
  void releaseBufferedText(StreamEventTarget& target);
  // The assembly: text intake, held tool cards, coalesced publishing.
  bool releaseStreamText(StreamEventTarget& target, const QString& released);
  void placeToolCard(const ContentBlock& block, StreamEventTarget& target);
  static void releaseHeldCards(StreamAssembly& assembly);
  void flushPendingCards(StreamEventTarget& target);
  void armCardFlush(StreamAssembly& assembly, const QString& sessionId);
  void releaseCardsAfterPause(const QString& sessionId, quint64 generation, const QString& msgId);
  void schedulePublish(const QString& sessionId);
  void publishAssembly(const QString& sessionId);

 public:
  // ---- Session caches (WebSocketChatServiceCaches.cpp) ------------------------------------
  void saveCache(const QString& sessionId);
  void restoreCache(const QString& sessionId);
  void writeSessionMessagesFile(const Messages& messages, const QString& sessionId);
  void saveThinkingSteps(const Steps& steps, const QString& msgId, const QString& sessionId);
  void loadThinkingSteps(const QString& sessionId);

  // ---- Turns, stop and repairs (WebSocketChatServiceTurns.cpp) ----------------------------
  // The user's stop of the shown session's turn.
  void stop();
  bool isSessionBusy(const QString& sessionId);
  void reconcileStaleStream(const QString& sessionId);
  void settleRound(const QString& msgId, const std::optional<QString>& sessionId);
  void sweepOrphanBubbles(const QString& sessionId);
  void forceStopStreaming(const QString& msgId, const QString& sessionId, const QString& reason);

  // ---- Cache folders ---------------------------------------------------------------------
  QString sessionMessagesDirectory() const;
  QString thinkingStepsDirectory() const;
  QString sessionAttachmentsDirectory() const;

  // ---- Engine bookkeeping (read and changed by the groups of this type) -------------------
  QHash<QString, SessionStream> sessionStreams;
  QHash<QString, StreamAssembly> streamAssemblies;
  QHash<QString, Steps> bgThinkingSteps;
  QHash<QString, Messages> sessionMessageCache;
  QHash<QString, Steps> sessionThinkingCache;
  QHash<QString, qint64> sessionCacheTimestamps;  // ms since the epoch
  QSet<QString> sessionHadInterruption;
  QHash<QString, QString> pendingConfirmContinuation;
  QSet<QString> msgsWithConfirmCard;

  QString cachedMemoryContext;
  qint64 memoryFetchedAt = 0;  // ms since the epoch; 0 is the distant past

 Q_SIGNALS:
  // The composer takes `text` back into its input (a stopped turn that had not started).
  void chatEditUserMessage(const QString& text);
  // The chat panel restores the session's draft from the office draft recovery.
  void officeSendRecovered(const QString& sessionId);

 protected:
  // Runs `step` on the main thread after `delay`, unless the engine is gone by then.
  void after(std::chrono::milliseconds delay, std::function<void()> step);
  qint64 nowMSecs() const;

  ChatEngineEnvironment env_;
  ChatEngineHooks hooks_;

 private:
  void clearShownState(const std::optional<QString>& previousSessionId);

  ActionCards pendingActionCards_;
  ForcedSendOptions forcedSendOptions_;
};
