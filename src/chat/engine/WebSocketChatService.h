#pragma once

#include "chat/engine/CachedSessions.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ConfirmCardDesk.h"
#include "chat/engine/ConfirmCards.h"
#include "chat/engine/DeadlineRequests.h"
#include "chat/engine/EngineClock.h"
#include "chat/engine/LocalToolSetup.h"
#include "chat/engine/MemoryFetch.h"
#include "chat/engine/OfficeSendDesk.h"
#include "chat/engine/OfficeSendGate.h"
#include "chat/engine/OfficeSendSteps.h"
#include "chat/engine/PushDesk.h"
#include "chat/engine/RoundKeeper.h"
#include "chat/engine/RoundMessages.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/ServiceAddresses.h"
#include "chat/engine/SessionCacheDesk.h"
#include "chat/engine/SessionCacheSetup.h"
#include "chat/engine/SessionFiles.h"
#include "chat/engine/SessionMessageCache.h"
#include "chat/engine/ShownSessionWrites.h"
#include "chat/engine/SignedInIdentity.h"
#include "chat/engine/StreamApplier.h"
#include "chat/engine/TaskSnapshots.h"
#include "chat/engine/TurnContext.h"
#include "chat/engine/TurnEnds.h"
#include "chat/engine/TurnHistory.h"
#include "chat/engine/TurnPipeline.h"
#include "chat/engine/UserMemory.h"
#include "chat/engine/WorkOwnership.h"
#include "core/Guarded.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkRequest;
class QUrl;
struct BatchCancelReply;
struct ChatServiceReply;
struct PortState;
struct ProjectSnapshotHandle;
struct ServiceResponse;
struct ToolInvokeFrame;

// The engine's internals: what it keeps and the parts it owns, made with the engine and gone
// with it. It implements the slices its parts call (EngineClock, ShownSessionWrites, ...), each
// call the engine's own step and none handing out a record whole; a part is handed the slices
// it calls and its peer parts, so no part is a friend of the engine. Included only by the
// engine's own files, its parts and its tests; everyone else reads the engine through
// ChatEngine.h. ShownSessionWrites is the first base: a call of it needs no this-adjusting
// thunk, so the compiler still inlines the shown list's writes of each stream event after its
// check of the vtable.
struct WebSocketChatService::State final : ShownSessionWrites,
                                           EngineClock,
                                           WorkOwnership,
                                           SignedInIdentity,
                                           ServiceAddresses,
                                           DeadlineRequests,
                                           CachedSessions,
                                           SessionFiles,
                                           TaskSnapshots,
                                           ConfirmCards,
                                           RoundMessages,
                                           TurnHistory,
                                           TurnContext,
                                           TurnEnds,
                                           OfficeSendSteps,
                                           LocalToolSetup,
                                           SessionCacheSetup {
  // Each part's slices are this state; its peers are the parts beside it.
  State(WebSocketChatService& owner, std::shared_ptr<CardOutcomes> cards)
      : engine(owner),
        confirmCards(std::move(cards)),
        keeper(owner,
               {.clock = *this,
                .work = *this,
                .shown = *this,
                .service = *this,
                .requests = *this,
                .caches = *this,
                .files = *this,
                .snapshots = *this,
                .cards = *this,
                .roundMessages = *this},
               rounds, stream),
        turns(owner,
              {.clock = *this,
               .work = *this,
               .shown = *this,
               .identity = *this,
               .service = *this,
               .requests = *this,
               .office = *this,
               .context = *this,
               .history = *this,
               .cards = *this,
               .ends = *this},
              keeper),
        push(owner,
             {.clock = *this,
              .work = *this,
              .shown = *this,
              .identity = *this,
              .service = *this,
              .tools = *this},
             keeper, stream),
        stream(owner,
               {.clock = *this,
                .work = *this,
                .shown = *this,
                .caches = *this,
                .files = *this,
                .snapshots = *this,
                .cards = *this},
               keeper) {}

  WebSocketChatService& engine;

  // The inside of `engine`; a nested type, so it and its own members reach the engine's
  // private steps without being friends.
  static State& of(WebSocketChatService& engine) { return *engine.state_; }
  static const State& of(const WebSocketChatService& engine) { return *engine.state_; }
  struct TestSteps;

  // Each record is changed only through its named operations; others read it through the
  // engine's const views.
  RoundRegistry rounds;
  SessionMessageCache caches;
  OfficeSendGate officeGate;
  // The office gate of a send, over officeGate's records.
  OfficeSendDesk office{engine, {.shown = *this, .identity = *this}, officeGate};
  ConfirmCardDesk confirmCards;
  UserMemory userMemory;
  // The memory block a turn carries, kept in userMemory while it is fresh.
  MemoryFetch memory{
      engine, {.clock = *this, .work = *this, .identity = *this, .service = *this}, userMemory};
  ActionCards pendingActionCards;
  // The session caches over `caches`: a session's save and restore, their files and disk reads.
  SessionCacheDesk cacheDesk{
      engine,
      {.clock = *this, .work = *this, .shown = *this, .cards = *this, .setup = *this},
      caches,
      keeper};

  // A round's life after its request: its attempts, their end, its repairs and settlement.
  RoundKeeper keeper;
  // The steps of a turn's send, from the composer's send to the request.
  TurnPipeline turns;
  // The push connection, its frames and the agent's tool calls.
  PushDesk push;
  // The stream events applied to the shown session and the caches.
  StreamApplier stream;

  // ---- The engine's own steps (WebSocketChatService*.cpp, one file per group) ---------------
  // Each is the engine's alone: its public operations and its parts (through the slices)
  // call them, and its tests drive them through TestSteps. Declared here rather than in
  // ChatEngine.h, so that a change to one recompiles the engine's files only.
  using BatchStopReply = WebSocketChatService::BatchStopReply;
  using RejectCompletion = WebSocketChatService::RejectCompletion;
  using ConfirmReplyHandler = std::function<void(const ServiceResponse& response)>;

  // Clock and deadlines: `step` runs on the main thread after `delay`, unless the engine is gone
  // by then.
  void after(std::chrono::milliseconds delay, std::function<void()> step) override;
  qint64 nowMSecs() const override;
  QDateTime nowDateTime() const override;  // the same time, UTC
  qint64 monotonicMSecs() const override { return engine.env_.monotonicMSecs(); }

  // The owner of work that starts now, and whether `owner`, taken when a piece of work started
  // (the signed-in identity and tenant, ConfigManager), is still the owner of work now: a
  // sign-out, another user or a tenant switch voids it at once, before the reset runs. Work
  // checks it before it applies a result or sends anything.
  OwnerStamp workOwner() const override;
  bool ownsWork(const OwnerStamp& owner) const override;
  // Sign-out or tenant switch: cancels every stream, empties the memory caches and the cached
  // files of messages and steps, closes the push connection, and clears the shown state once
  // the main thread's current work is done.
  void reset();
  void clearShownState(const std::optional<QString>& previousSessionId);
  // The engine's ports and whether each is bound.
  QList<PortState> ports() const;

  // ---- The shown session (WebSocketChatService.cpp) -----------------------------------------
  // Every set notifies (see pendingActionCards).
  void setPendingActionCards(const ActionCards& cards) override;
  // The shown session changes (or is about to): republishes the streaming flags and drops the
  // context notice when the session differs from the shown one.
  void noteSessionSwitch(const std::optional<QString>& sessionId) override;
  // Publishes `streamingSessionIds` from the live rounds and `isPending` for the shown session.
  void syncStreamingState() override;
  // Whether the session has a live round or an office send being prepared.
  bool isSessionPending(const QString& sessionId) const;
  // Ids of the session's messages that stream / hold a running step (shown list when the
  // session is shown, else its cached list).
  QSet<QString> streamingMessageIds(const QString& sessionId) const override;
  QSet<QString> runningStepMessageIds(const QString& sessionId) const override;

  // ---- A turn's request (WebSocketChatServiceTurnRequest.cpp) -------------------------------
  // "<base>/api/native/chat/events"; none when the base does not form a valid URL.
  std::optional<QUrl> chatEventsURL() const override;
  // The messages a turn of `sessionId` carries as history, when the engine holds them: the shown
  // list while that session is shown, else the session's kept list, else the list as its turn
  // started when it held any; never another session's. None: only its stored messages are left,
  // which readTurnHistory reads off the main thread and hands to `done` on it while the engine
  // lives.
  std::optional<Messages> keptTurnHistory(const std::optional<QString>& sessionId) override;
  void readTurnHistory(const QString& sessionId,
                       std::function<void(const Messages&)> done) override;
  // The memory and criteria sections of the session's folder (none without a folder).
  std::optional<QString> projectStableContext(const QString& sessionId) const override;
  // Sends one request of the engine; its deadline is on the engine's clock.
  void sendWithDeadline(const QNetworkRequest& request, const QByteArray& verb,
                        const QByteArray& body, std::chrono::milliseconds timeout,
                        std::function<void(const ChatServiceReply&)> completion) override;
  // A turn's attachments to object storage, each step sent with a deadline while the owner of
  // work taken now is signed in.
  void uploadAttachments(const QList<MessageAttachment>& candidates,
                         std::function<void(const AttachmentUploadResult&)> completion) override;

  // ---- Turns and stop (WebSocketChatServiceTurns.cpp, ...Send.cpp, ...BatchStop.cpp) --------
  std::optional<ProjectSnapshotHandle> takeTaskSnapshot(const QString& msgId) override;
  void discardTaskSnapshotInBackground(const QString& msgId) override;
  // Removes the session's stream record and background steps and republishes the flags.
  void dropSessionStream(const QString& sessionId) override;
  // Settles the assistant bubble of a stopped or left stream; the last user text when an
  // empty placeholder was removed.
  std::optional<QString> cleanupPlaceholder(const QString& msgId);
  // The container of the session's project when another session of it streams.
  std::optional<QString> projectBusyElsewhere(const QString& sessionId) override;
  void endTurnWithoutService(const QString& msgId, const QString& sessionId) override;
  // Ends a turn before its request was answered, with `text` in its reply bubble.
  void abortTurn(const QString& text, const QString& msgId,
                 const std::optional<QString>& sessionId) override;
  // The service's answer to a batch stop, read and said as the one text.
  static BatchCancelReply parseBatchCancelReply(const ServiceResponse& response);
  void applyBatchCancelReply(const BatchCancelReply& reply, const BatchStopReply& callback);

  // ---- Confirmation cards (WebSocketChatServiceConfirmCards.cpp) ----------------------------
  // The reject of a card with its completion (see confirmAction).
  void rejectConfirm(const QString& handleId, const std::optional<QString>& sessionId,
                     RejectCompletion completion, const QString& cardKey = {});
  // False (and nothing sent) without a device token or a usable address.
  bool sendConfirmRequest(const QString& path, QJsonObject body,
                          const std::optional<QString>& sessionId,
                          std::chrono::milliseconds timeout, ConfirmReplyHandler handler);
  // Forgets the messages with a confirmation card whose round has ended.
  void pruneConfirmCardMessages();

  // ---- Local bubbles (WebSocketChatServiceLocalBubbles.cpp) ---------------------------------
  // An assistant message of the text, only on this machine (see appendLocalUserMessage).
  void appendLocalAssistantText(const QString& text);
  void appendLocalMessage(const QString& text, const QString& idPrefix, ChatMessage::Role role);
  ChatMessage makeLocalMessage(const QString& idPrefix, ChatMessage::Role role,
                               const QString& text) const;

  // ---- The rest of the slices: each a read of the engine's environment or its records, or a
  // step of the part that holds it ----------------------------------------------------------
  void setMessages(const Messages& messages) override { engine.setMessages(messages); }
  void setCurrentThinkingSteps(const Steps& steps) override {
    engine.setCurrentThinkingSteps(steps);
  }
  void setCurrentSessionId(const OptionalString& sessionId) override {
    engine.setCurrentSessionId(sessionId);
  }
  void setContextWarning(const OptionalString& warning) override {
    engine.setContextWarning(warning);
  }
  void setConnectionState(const WSConnectionState& state) override {
    engine.setConnectionState(state);
  }
  void setSessionInputTokens(int tokens) override { engine.setSessionInputTokens(tokens); }
  void setSessionOutputTokens(int tokens) override { engine.setSessionOutputTokens(tokens); }

  std::optional<QString> deviceToken() const override {
    return engine.env_.deviceToken ? engine.env_.deviceToken() : std::nullopt;
  }
  std::optional<QString> deviceId() const override;
  std::optional<QString> userName() const override;
  std::optional<QString> userUnionId() const override;
  std::optional<QString> tenantCode() const override;

  QString apiBaseURL() const override;
  std::optional<QUrl> restURL(const QString& path, const ServiceURLQuery& query) const override;
  QNetworkRequest requestWithCommonHeaders(const QUrl& url) const override;
  void applyCommonHeaders(QNetworkRequest& request) const override;
  std::optional<QString> chatGatewayURL() const override;

  Messages cachedMessages(const QString& sessionId) const override {
    return caches.messages().value(sessionId);
  }
  Messages* cachedMessagesToEdit(const QString& sessionId) override {
    return caches.findMessages(sessionId);
  }
  void keepCachedMessages(const QString& sessionId, const Messages& messages) override {
    caches.keepMessages(sessionId, messages);
  }
  Steps backgroundSteps(const QString& sessionId) const override {
    return caches.backgroundSteps().value(sessionId);
  }
  void keepBackgroundSteps(const QString& sessionId, const Steps& steps) override {
    caches.keepBackgroundSteps(sessionId, steps);
  }
  void dropBackgroundSteps(const QString& sessionId) override {
    caches.dropBackgroundSteps(sessionId);
  }
  void writeSessionMessagesFile(const Messages& messages, const QString& sessionId) override {
    cacheDesk.writeMessagesFile(messages, sessionId);
  }
  void saveThinkingSteps(const Steps& steps, const QString& msgId,
                         const QString& sessionId) override {
    cacheDesk.writeSteps(steps, msgId, sessionId);
  }
  QString supportFolder() const override { return engine.env_.supportFolder; }
  std::function<void(std::function<void()> read)> cacheReads() const override {
    return engine.env_.cacheReads;
  }
  QString cacheOwner() const override;
  QString claimedCacheOwner() const override;
  void claimCacheOwner(const QString& owner) override;

  void noteCardMessage(const QString& msgId) override { confirmCards.noteCardMessage(msgId); }
  bool showsConfirmCard(const QString& msgId) const override {
    return confirmCards.cardMessages().contains(msgId);
  }
  void keepRoundOutcomes(const QString& sessionId, const ChatMessage& reply) override;
  std::optional<QString> takeConfirmContinuation(const QString& sessionId) override {
    return confirmCards.takeContinuation(sessionId);
  }

  std::optional<QString> nextMessageId() override;

  bool prepareOfficeSend(const QString& text, const QList<MessageAttachment>& images,
                         bool toLocalAgent, bool prepared,
                         const TurnSendOptions& options) override {
    return office.prepare(text, images, toLocalAgent, prepared, options);
  }
  std::optional<TurnSendOptions> takeOfficeBindings(const QString& sessionId) override {
    return officeGate.takeBindings(sessionId);
  }
  std::optional<QString> takeOfficeContext(const QString& sessionId) override {
    return officeGate.takeContext(sessionId);
  }
  void fetchMemoryContext(std::function<void(const QString& block)> completion) override {
    memory.fetch(std::move(completion));
  }

  QString resourceFolder() const override { return engine.env_.resourceFolder; }
  bool sidePanelContainerSetting() const override;
  std::optional<QString> scheduledTaskFolder(const QString& sessionId) const override;
};

// The engine's own steps that its tests drive one at a time, each as the engine runs it. They
// are private to the engine (its parts call them through its slices), so that ChatEngine.h's
// public names are those other areas use; this is the engine's tests' one way in to them.
struct WebSocketChatService::State::TestSteps {
  WebSocketChatService& engine;

  void noteSessionSwitch(const std::optional<QString>& sessionId) {
    State::of(engine).noteSessionSwitch(sessionId);
  }
  OwnerStamp workOwner() const { return State::of(engine).workOwner(); }
  bool ownsWork(const OwnerStamp& owner) const { return State::of(engine).ownsWork(owner); }
  void reset() { State::of(engine).reset(); }
  // The shown session's fields set directly, as the engine's tests set up what it would show.
  void setMessages(const WebSocketChatService::Messages& value) { engine.setMessages(value); }
  void setIsLoadingMessages(bool value) { engine.setIsLoadingMessages(value); }
  void setIsLoadingMore(bool value) { engine.setIsLoadingMore(value); }
  void setHasMoreMessages(bool value) { engine.setHasMoreMessages(value); }
  void setConnectionState(const WSConnectionState& value) { engine.setConnectionState(value); }
  void setIsPending(bool value) { engine.setIsPending(value); }
  void setStreamingSessionIds(const WebSocketChatService::SessionIds& value) {
    engine.setStreamingSessionIds(value);
  }
  void setCurrentThinkingSteps(const WebSocketChatService::Steps& value) {
    engine.setCurrentThinkingSteps(value);
  }
  void setCurrentSessionId(const WebSocketChatService::OptionalString& value) {
    engine.setCurrentSessionId(value);
  }
  void setContextWarning(const WebSocketChatService::OptionalString& value) {
    engine.setContextWarning(value);
  }
  void setSessionInputTokens(int value) { engine.setSessionInputTokens(value); }
  void setSessionOutputTokens(int value) { engine.setSessionOutputTokens(value); }
  void setPendingActionCards(const WebSocketChatService::ActionCards& value) {
    State::of(engine).setPendingActionCards(value);
  }
  QList<PortState> ports() const { return State::of(engine).ports(); }
  void syncStreamingState() { State::of(engine).syncStreamingState(); }
  void rejectConfirm(const QString& handleId, const std::optional<QString>& sessionId,
                     WebSocketChatService::RejectCompletion completion,
                     const QString& cardKey = {}) {
    State::of(engine).rejectConfirm(handleId, sessionId, std::move(completion), cardKey);
  }
  void appendLocalAssistantText(const QString& text) {
    State::of(engine).appendLocalAssistantText(text);
  }
  void evictExpiredCaches() { State::of(engine).cacheDesk.evictExpired(); }
  void writeSessionMessagesFile(const WebSocketChatService::Messages& messages,
                                const QString& sessionId) {
    State::of(engine).cacheDesk.writeMessagesFile(messages, sessionId);
  }
  void saveThinkingSteps(const WebSocketChatService::Steps& steps, const QString& msgId,
                         const QString& sessionId) {
    State::of(engine).cacheDesk.writeSteps(steps, msgId, sessionId);
  }
  QString sessionMessagesDirectory() const {
    return State::of(engine).cacheDesk.messagesDirectory();
  }
  QString thinkingStepsDirectory() const { return State::of(engine).cacheDesk.stepsDirectory(); }
  void fetchMemoryContext(MemoryFetch::Completion completion) {
    State::of(engine).memory.fetch(std::move(completion));
  }
  static QString renderMemoryContext(const QJsonObject& data) { return MemoryFetch::render(data); }
  std::optional<QString> projectBusyElsewhere(const QString& sessionId) {
    return State::of(engine).projectBusyElsewhere(sessionId);
  }
  bool prepareOfficeSend(const QString& text, const QList<MessageAttachment>& images,
                         bool toLocalAgent, bool prepared, const TurnSendOptions& options = {}) {
    return State::of(engine).office.prepare(text, images, toLocalAgent, prepared, options);
  }
};
using EngineSteps = WebSocketChatService::State::TestSteps;
inline EngineSteps engineSteps(WebSocketChatService& engine) {
  return EngineSteps{engine};
}

// A continuation of the engine's work: run while the engine lives and the identity that started
// the work (its owner now) is still the one signed in.
template <class Step>
auto whileOwned(WebSocketChatService& engine, Step step) {
  return guarded(
      &engine,
      // Asked only while the engine lives, so the reference holds.
      [&engine, owner = engineSteps(engine).workOwner()](const WebSocketChatService&) {
        return engineSteps(engine).ownsWork(owner);
      },
      std::move(step));
}

// What `engine` keeps and the parts it owns, for the engine's own files that are not its members
// (a stream transfer, a callback holding the engine weakly) and for its tests and benchmarks
// that drive a part's steps or read a record; `engineRecords` reads them only.
inline WebSocketChatService::State& engineInside(WebSocketChatService& engine) {
  return WebSocketChatService::State::of(engine);
}
inline const WebSocketChatService::State& engineRecords(const WebSocketChatService& engine) {
  return WebSocketChatService::State::of(engine);
}
inline RoundKeeper& roundKeeperOf(WebSocketChatService& engine) {
  return engineInside(engine).keeper;
}
