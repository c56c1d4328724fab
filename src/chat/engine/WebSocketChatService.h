#pragma once

#include "chat/engine/ActionCardData.h"
#include "chat/engine/ChatEngineEnvironment.h"
#include "chat/engine/ChatEngineHooks.h"
#include "chat/engine/ChatMessage.h"
#include "chat/engine/SessionStream.h"
#include "chat/engine/StreamAssembly.h"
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
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>
#include <tuple>

class PushConnection;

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
  // The capabilities the register frame announces: the fixed ones, then those the app's
  // resources, settings and skill store add.
  QStringList clientCapabilities();
  // Asks the service for the scheduled tasks pushed while this device was offline and hands
  // each to the task runner (after every open of the push socket).
  void fetchPendingTasks();

 private:
  PushConnection& pushConnection();
  void handlePushOpened();
  // A drop of the push socket ends the shown session's turn when its request has not started.
  void stopTurnAwaitingPush();
  bool isSignedInForPush() const;

  PushConnection* pushConnection_ = nullptr;  // a child, made on first use
  // Moves when the push connection is closed, so that a backlog reply of before is dropped.
  quint64 pushGeneration_ = 0;
  // Evaluated once per run, the first time a register frame is built.
  std::optional<bool> officeToolAvailable_;
  std::optional<bool> sidePanelContainerEnabled_;

 public:
  // ---- Stream events (WebSocketChatServiceStream.cpp) -------------------------------------
  // One parsed event of a chat stream that fills message `msgId` of `sessionId`.
  void handleSSEEvent(const QJsonObject& event, const QString& msgId, const QString& sessionId);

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
