#pragma once

#include "chat/engine/ActionCardData.h"
#include "chat/engine/BrowserBridge.h"
#include "chat/engine/ChatAppState.h"
#include "chat/engine/ChatEngineEnvironment.h"
#include "chat/engine/ChatMessage.h"
#include "chat/engine/ChatOfficeDesk.h"
#include "chat/engine/ChatPanelHost.h"
#include "chat/engine/ChatSessionDirectory.h"
#include "chat/engine/ChatSnapshots.h"
#include "chat/engine/ChatTurnExtras.h"
#include "chat/engine/LocalActionDispatcher.h"
#include "chat/engine/PushedPages.h"
#include "chat/engine/ThinkingStep.h"
#include "chat/engine/TurnSendOptions.h"
#include "chat/engine/WSConnectionState.h"
#include "core/Notices.h"
#include "core/ObservableField.h"
#include "core/OwnerStamp.h"
#include "core/Port.h"
#include "state/TenantResettable.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QJsonObject;
class RoundKeeper;
class SessionCacheStore;
struct ConfirmOutcome;
struct ReproposeOutcome;
struct TaskBoardPush;

// The chat engine: the state of the shown session, the live streams of every session, the
// per-session caches and the push connection to the chat gateway. One per process, on the
// main thread; the chat views observe its properties.
//
// This header is what the engine's users read: its published state, its signals, its
// neighbours' ports and its entry points. What it keeps (the round registry, the caches, the
// office gate, the cards, the memory), the parts it owns (TurnPipeline, RoundKeeper,
// PushDesk, StreamApplier, ...) and its own steps are behind `state_`, in
// WebSocketChatService.h, which only the engine's own files, its parts and its tests include,
// so that a change to them recompiles the engine alone. Its operations live in one file per group
// (WebSocketChatService<Group>.cpp) or in the part that serves them.
class WebSocketChatService : public QObject, public TenantResettable {
  Q_OBJECT
  Q_MOC_INCLUDE("chat/engine/TaskBoardPush.h")

 public:
  using Messages = QList<ChatMessage>;
  using Steps = QList<ThinkingStep>;
  using SessionIds = QSet<QString>;
  using OptionalString = std::optional<QString>;
  using ActionCards = QMap<QString, ActionCardData>;

  explicit WebSocketChatService(ChatEngineEnvironment environment, QObject* parent = nullptr);
  ~WebSocketChatService() override;

  // ---- Neighbours ------------------------------------------------------------------------
  // The areas above the engine that answer its questions. The app binds each at start-up; an
  // unbound one answers as its null object says (no session listed, no snapshot, ...).
  using SessionsPort = Port<ChatSessionDirectory, NullChatSessionDirectory>;
  using SnapshotsPort = Port<ChatSnapshots, NullChatSnapshots>;
  using AppStatePort = Port<ChatAppState, NullChatAppState>;
  using PanelHostPort = Port<ChatPanelHost, NullChatPanelHost>;
  using PushedPagesPort = Port<PushedPages, NullPushedPages>;
  using OfficeDeskPort = Port<ChatOfficeDesk, NullChatOfficeDesk>;
  using VoiceModePort = Port<ChatVoiceMode, NullChatVoiceMode>;
  using CloudPCConsentPort = Port<CloudPCConsentSource, NullCloudPCConsentSource>;
  using PageInViewPort = Port<ChatPageInView, NullChatPageInView>;
  using CapabilitiesPort = Port<ClientCapabilitySource, NullClientCapabilitySource>;
  using BrowserBridgePort = Port<BrowserBridge, NullBrowserBridge>;
  using LocalActionsPort = Port<LocalActionDispatcher, NullLocalActionDispatcher>;
  SessionsPort& sessions() { return sessions_; }
  SnapshotsPort& snapshots() { return snapshots_; }
  AppStatePort& appState() { return appState_; }
  PanelHostPort& panelHost() { return panelHost_; }
  PushedPagesPort& pushedPages() { return pushedPages_; }
  OfficeDeskPort& officeDesk() { return officeDesk_; }
  VoiceModePort& voiceMode() { return voiceMode_; }
  CloudPCConsentPort& cloudPCConsent() { return cloudPCConsent_; }
  PageInViewPort& pageInView() { return pageInView_; }
  CapabilitiesPort& extraCapabilities() { return extraCapabilities_; }
  BrowserBridgePort& browserBridge() { return browserBridge_; }
  // The local action server's dispatcher, which runs the tool calls that are not the browser's.
  LocalActionsPort& localActions() { return localActions_; }

  // ---- Published state -------------------------------------------------------------------
  VELTO_OBSERVABLE_OWNED(Messages, messages, setMessages, {})
  VELTO_OBSERVABLE_OWNED(bool, isLoadingMessages, setIsLoadingMessages, false)
  VELTO_OBSERVABLE_OWNED(bool, isLoadingMore, setIsLoadingMore, false)
  VELTO_OBSERVABLE_OWNED(bool, hasMoreMessages, setHasMoreMessages, true)
  VELTO_OBSERVABLE_OWNED(WSConnectionState, connectionState, setConnectionState,
                         WSConnectionState::disconnected())
  VELTO_OBSERVABLE_OWNED(bool, isPending, setIsPending, false)
  VELTO_OBSERVABLE_OWNED(SessionIds, streamingSessionIds, setStreamingSessionIds, {})
  VELTO_OBSERVABLE_OWNED(Steps, currentThinkingSteps, setCurrentThinkingSteps, {})
  VELTO_OBSERVABLE_OWNED(OptionalString, currentSessionId, setCurrentSessionId, std::nullopt)
  VELTO_OBSERVABLE_OWNED(OptionalString, contextWarning, setContextWarning, std::nullopt)
  VELTO_OBSERVABLE_OWNED(int, sessionInputTokens, setSessionInputTokens, 0)
  VELTO_OBSERVABLE_OWNED(int, sessionOutputTokens, setSessionOutputTokens, 0)

  // Cards have no equality (buttons are told apart by their made ids), so every set notifies.
  Q_PROPERTY(
      ActionCards pendingActionCards READ pendingActionCards NOTIFY pendingActionCardsChanged)

 public:
  const ActionCards& pendingActionCards() const;
  Q_SIGNAL void pendingActionCardsChanged();

  // ---- The shown session: its one writer ------------------------------------------------
  // The fields above are the engine's to set (their setters are private, and no property is
  // writable by name); other areas change the shown session through these operations.
  // Shows `sessionId` (none: no session) and republishes the streaming flags for it.
  void showSession(const std::optional<QString>& sessionId);
  // Empties the shown list and steps before another session is shown.
  void clearShownMessages();
  // The shown list as it is now, edited in place by a history unit (a rating, a download).
  void updateShownMessages(const Messages& messages);
  // The history's first page is asked for / the next older page is.
  void beginHistoryLoad();
  void beginLoadingMore();
  // A fetch of the first page / of an older page ended without a page to show.
  void endHistoryLoad();
  void endLoadingMore();
  // A page of history merged with the shown list: what the merge changed, in this order.
  struct HistoryPageShown {
    std::optional<Messages> messages;
    std::optional<bool> isLoadingMessages;
    std::optional<bool> isLoadingMore;
    std::optional<bool> hasMoreMessages;
  };
  void appendHistoryPage(const HistoryPageShown& page);
  // The session's stored copy, shown when the service gave none; nothing older follows it.
  void showStoredMessages(const Messages& messages);
  // Tokens spent in the shown session, counted up or back to zero.
  void addSessionTokens(qint64 input, qint64 output);
  void resetSessionTokens();
  // The context notice is closed.
  void dismissContextWarning();
  // The action card of a session waits again / is gone; false when it had none.
  void keepPendingActionCard(const QString& sessionId, const ActionCardData& card);
  bool dismissPendingActionCard(const QString& sessionId);

  // ---- State and lifecycle ---------------------------------------------------------------
  // The app state's reset at sign-out and tenant switch: the reset, then, when a user is still
  // signed in (a tenant switch), the push connection opens again for the new tenant.
  void resetForTenantChange() override;
  // The history merge found the session's cut-off reply again on the service.
  void clearInterruption(const QString& sessionId);

  // ---- Push connection (WebSocketChatServicePush.cpp), served by PushDesk ----------------
  // Opens the push socket to the chat gateway unless it is open or opening; its frames, the
  // backlog of scheduled tasks and the agent's tool calls are PushDesk's.
  void connect();

  // ---- Confirmation cards (WebSocketChatServiceConfirmCards.cpp) --------------------------
  using ConfirmCompletion = std::function<void(const ConfirmOutcome& outcome)>;
  using RejectCompletion = std::function<void(bool ok)>;
  using ReproposeCompletion = std::function<void(const ReproposeOutcome& outcome)>;
  // The user's answers to a card, posted with its handle; each completion runs once, on the
  // main thread. With the card's key (CardOutcomes::keyOf) a card is answered once: a confirm
  // while one is under way waits for its reply, and a card the book holds as settled gets its
  // recorded outcome without a request. Without a key (the action-card bar, which shows a
  // card only while it waits) nothing is looked up or recorded.
  void confirmAction(const QString& handleId, const std::optional<QString>& sessionId,
                     bool remember, ConfirmCompletion completion, const QString& cardKey = {});
  void reproposeAction(const QString& handleId, const std::optional<QString>& sessionId,
                       ReproposeCompletion completion);
  // Rejects the card without waiting for the answer (a blank handle does nothing); its
  // request is rejectConfirm's.
  void rejectConfirmCard(const QString& handleId, const std::optional<QString>& sessionId,
                         const QString& cardKey = {});
  // Sends the continuation a confirmation asked for as the session's next turn, when the
  // session is still the shown one and not answering.
  void redeemConfirmCard(const std::optional<QString>& text, const QString& continuationId,
                         const std::optional<QString>& sessionId);

  // ---- Local bubbles (WebSocketChatServiceLocalBubbles.cpp) -------------------------------
  // Messages that exist only on this machine and never go to the service: the user's choice
  // and an assistant placeholder that later reads the outcome. Main thread.
  void appendLocalUserMessage(const QString& text);
  // Appends the placeholder (also a blank one) and returns its id.
  QString appendLocalAssistantMessage(const QString& text);
  // Gives the placeholder its final text, in the shown list and in the session's cached list
  // (whose message file is then rewritten); lost, with a warn line, when it is in neither.
  void resolveLocalAssistant(const QString& placeholderId, const std::optional<QString>& sessionId,
                             const QString& text);

  // ---- Session caches (WebSocketChatServiceCaches.cpp), served by SessionCacheDesk ------
  // Leaving a session: keeps its messages (the last 80 of more than 100) and steps in memory
  // and its finished messages on disk; a message left streaming without a live stream is
  // finished as failed.
  void saveCache(const QString& sessionId);
  // Entering a session: shows its memory entry when it is younger than the cache's life, else
  // reads its message file in the background; the server load of the switch may come first.
  void restoreCache(const QString& sessionId);
  // What the last restore put on screen for the shown session (empty when nothing came from
  // the caches); the history merge compares it with what is shown now.
  const Messages& restoredFromCache() const;
  // A session the service has just created has no history here: whatever the caches hold
  // under its id (an id given out before) is dropped, in memory and on disk.
  void forgetSessionCache(const QString& sessionId);
  // Fills stored steps into the shown assistant messages that have none, in the background.
  void loadThinkingSteps(const QString& sessionId);
  // The files of the caches, to read (where a session's files are, waiting for the writes
  // asked for); only the engine writes them. Made on first use.
  const SessionCacheStore& cacheStore();

  // ---- Turns, stop and office sends (WebSocketChatServiceTurns.cpp, OfficeSendDesk,
  // ...BatchStop.cpp) -------------------------------------------------------------------------
  // Says the one text that answers the user's request to stop a batch of work.
  using BatchStopReply = std::function<void(const QString& text)>;

  // The user's stop of the shown session's turn: cancels its stream or its office
  // preparation and hands back what had not started.
  void stop();
  // The user leaves the shown session: its bubble is settled, its stream runs on.
  void refreshCurrentStream();
  bool isSessionBusy(const QString& sessionId);
  // The account an unsent office turn is kept for: the tenant code and the union id on two lines
  // ("local" for either when absent).
  QString officeAccountScope() const;

  // Asks the service to stop the session's batch of work; `reply` gets one text.
  void stopBatch(const QString& sessionId, BatchStopReply reply);

  // ---- The send of a turn (WebSocketChatServiceSend.cpp): entry points into its steps, which
  // TurnPipeline runs in order (and names, for each step a turn reaches); a round's life after
  // the request is RoundKeeper's; the folder's scan and digests are FolderDigest's ----------
  // The user's turn in an ordinary session of the shown session: shows the user's message and
  // an empty reply at once, then fetches the memory, uploads the attachments and sends.
  // `skipOfficeGate` is set by the office send when it replays a turn it held back.
  // `options` go with this turn alone.
  void sendToServerAgent(const QString& text, const QList<MessageAttachment>& attachments,
                         bool skipOfficeGate, TurnSendOptions options = {});
  // Whether the session is bound to a local folder (an empty one counts) or a spreadsheet.
  bool isLocalAgentSession(const std::optional<QString>& sessionId) const;
  // The user's turn in the shown session, to the agent that session talks to: the local agent
  // when it is bound to a folder or a spreadsheet, the server agent otherwise.
  void sendToSessionAgent(const QString& text, const QList<MessageAttachment>& attachments,
                          TurnSendOptions options = {});
  // The user's turn in a session bound to a folder or a spreadsheet: like the server agent's,
  // with a snapshot of the folder and the folder check before the request.
  void sendToLocalAgent(const QString& text, const QList<MessageAttachment>& attachments,
                        bool skipOfficeGate, TurnSendOptions options = {});
  // The service is making a session that the chat shows once it is made (a new
  // conversation): a turn sent meanwhile, by any of the three sends above, waits for it. The
  // ticket names this create for its end.
  quint64 beginSessionCreation();
  // Whether a create begun so is under way: a turn sent now waits for its session.
  bool isMakingSession() const;
  // The create of `ticket` ended, its session shown (`made`) or none made. Once no create is
  // under way, the turns that waited go out in the shown session; when none of the creates
  // they waited for made a session, their text goes back to the composer, with a toast.
  void endSessionCreation(quint64 ticket, bool made);

  // ---- Cache folders ---------------------------------------------------------------------
  QString sessionAttachmentsDirectory() const;

  // What the engine keeps, the parts it owns and the steps its tests drive, defined in the
  // engine's inside (WebSocketChatService.h), which only its own files, tests and benchmarks
  // include; to everyone else an incomplete type.
  struct State;

 Q_SIGNALS:
  // The composer takes `text` back into its input (a stopped turn that had not started).
  void chatEditUserMessage(const QString& text);
  // The chat panel restores the session's draft from the office draft recovery.
  void officeSendRecovered(const QString& sessionId);

  // ---- Notices: what happened that other areas act on ---------------------------------------
  // The session list may have changed: the push connection opened, or the service said so.
  void conversationsOutdated();
  // The service has newer messages of a session ("session_messages_updated").
  void sessionMessagesUpdated(const QString& sessionId);
  // Task frames as they came: a scheduled task (of the backlog or pushed), a "task" and a
  // "feishu_task" frame.
  void scheduledTaskArrived(const QJsonObject& task);
  void taskFrameArrived(const QJsonObject& frame);
  void feishuTaskFrameArrived(const QJsonObject& frame);
  // Pushed frames of the task board, the cloud-document inbox and the personas, and a checked
  // to-do change (the frame without its type).
  void taskBoardPushed(const TaskBoardPush& push);
  void mentionPushed(const QJsonObject& frame);
  void personaPushed(const QJsonObject& frame);
  void todoChanged(const QJsonObject& payload);
  // An assistant reply with text finished (read aloud in voice mode).
  void assistantReplyFinished(const QString& msgId, const QString& text);
  // A tool may have changed files on disk that an open editor shows (none: no session).
  void filesMayHaveChanged(const std::optional<QString>& sessionId);
  // A session cache file could not be written (the folder as shown and the cause); the
  // messages stay in memory and are written again with the next write.
  void cacheWriteFailed(const QString& folder, const QString& cause);

 protected:
  ChatEngineEnvironment env_;
  SessionsPort sessions_{"engine.sessions"};
  SnapshotsPort snapshots_{"engine.snapshots"};
  AppStatePort appState_{"engine.appState"};
  PanelHostPort panelHost_{"engine.panelHost"};
  PushedPagesPort pushedPages_{"engine.pushedPages"};
  OfficeDeskPort officeDesk_{"engine.officeDesk"};
  VoiceModePort voiceMode_{"engine.voiceMode"};
  CloudPCConsentPort cloudPCConsent_{"engine.cloudPCConsent"};
  PageInViewPort pageInView_{"engine.pageInView"};
  CapabilitiesPort extraCapabilities_{"engine.extraCapabilities"};
  BrowserBridgePort browserBridge_{"engine.browserBridge"};
  LocalActionsPort localActions_{"engine.localActions"};

 private:
  // The signals above that other areas hear, each reported while nothing listens to it.
  Notices notices_{this,
                   "engine",
                   &WebSocketChatService::conversationsOutdated,
                   &WebSocketChatService::sessionMessagesUpdated,
                   &WebSocketChatService::scheduledTaskArrived,
                   &WebSocketChatService::taskFrameArrived,
                   &WebSocketChatService::feishuTaskFrameArrived,
                   &WebSocketChatService::taskBoardPushed,
                   &WebSocketChatService::mentionPushed,
                   &WebSocketChatService::personaPushed,
                   &WebSocketChatService::todoChanged,
                   &WebSocketChatService::assistantReplyFinished,
                   &WebSocketChatService::filesMayHaveChanged,
                   &WebSocketChatService::cacheWriteFailed,
                   &WebSocketChatService::chatEditUserMessage,
                   &WebSocketChatService::officeSendRecovered};
  // ---- What the engine keeps, the parts it owns and its own steps (State) ---------------------
  std::unique_ptr<State> state_;
};
