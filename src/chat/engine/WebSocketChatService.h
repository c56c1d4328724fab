#pragma once

#include "chat/engine/ChatEngine.h"
#include "chat/engine/ConfirmCardDesk.h"
#include "chat/engine/EngineCore.h"
#include "chat/engine/MemoryFetch.h"
#include "chat/engine/OfficeSendDesk.h"
#include "chat/engine/OfficeSendGate.h"
#include "chat/engine/PushDesk.h"
#include "chat/engine/RoundKeeper.h"
#include "chat/engine/RoundRegistry.h"
#include "chat/engine/SessionMessageCache.h"
#include "chat/engine/StreamApplier.h"
#include "chat/engine/TurnPipeline.h"
#include "chat/engine/UserMemory.h"
#include "core/Guarded.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The engine's internals: what it keeps and the parts it owns, made with the engine and gone
// with it. It is the parts' EngineCore, each call the engine's own step, so no part is a friend
// of the engine. Included only by the engine's own files, its parts and its tests; everyone else
// reads the engine through ChatEngine.h.
struct WebSocketChatService::State final : EngineCore {
  State(WebSocketChatService& owner, std::shared_ptr<CardOutcomes> cards)
      : engine(owner),
        confirmCards(std::move(cards)),
        keeper(owner, *this),
        turns(owner, *this, keeper),
        push(owner, *this),
        stream(owner, *this, keeper) {}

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
  OfficeSendDesk office{engine, *this, officeGate};
  ConfirmCardDesk confirmCards;
  UserMemory userMemory;
  // The memory block a turn carries, kept in userMemory while it is fresh.
  MemoryFetch memory{engine, *this, userMemory};
  ActionCards pendingActionCards;

  // The files of the caches, made on first use; what the last restore showed; the disk read
  // each session waits for (a save or a reset makes it stale).
  std::shared_ptr<SessionCacheStore> cacheStore;
  Messages restoredFromCache;
  QHash<QString, quint64> diskRestoreTickets;
  quint64 nextDiskRestoreTicket = 0;

  // A round's life after its request: its attempts, their end, its repairs and settlement.
  RoundKeeper keeper;
  // The steps of a turn's send, from the composer's send to the request.
  TurnPipeline turns;
  // The push connection, its frames and the agent's tool calls.
  PushDesk push;
  // The stream events applied to the shown session and the caches.
  StreamApplier stream;

  // ---- EngineCore: what the parts call, each the engine's own step ----------------------------
  qint64 nowMSecs() const override { return engine.nowMSecs(); }
  QDateTime nowDateTime() const override { return engine.nowDateTime(); }
  void after(std::chrono::milliseconds delay, std::function<void()> step) override {
    engine.after(delay, std::move(step));
  }
  OwnerStamp workOwner() const override { return engine.workOwner(); }
  bool ownsWork(const OwnerStamp& owner) const override { return engine.ownsWork(owner); }
  ChatEngineEnvironment& environment() override { return engine.env_; }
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
  void setSessionInputTokens(const int& tokens) override { engine.setSessionInputTokens(tokens); }
  void setSessionOutputTokens(const int& tokens) override { engine.setSessionOutputTokens(tokens); }
  void setPendingActionCards(const ActionCards& cards) override {
    engine.setPendingActionCards(cards);
  }
  void syncStreamingState() override { engine.syncStreamingState(); }
  void noteSessionSwitch(const std::optional<QString>& sessionId) override {
    engine.noteSessionSwitch(sessionId);
  }
  RoundRegistry& roundRegistry() override { return rounds; }
  SessionMessageCache& sessionCaches() override { return caches; }
  ConfirmCardDesk& cardDesk() override { return confirmCards; }
  OfficeSendGate& officeSendGate() override { return officeGate; }
  StreamApplier& streamApplier() override { return stream; }
  void abortTurn(const QString& text, const QString& msgId,
                 const std::optional<QString>& sessionId) override {
    engine.abortTurn(text, msgId, sessionId);
  }
  std::optional<QUrl> chatEventsURL() const override { return engine.chatEventsURL(); }
  void endTurnWithoutService(const QString& msgId, const QString& sessionId) override {
    engine.endTurnWithoutService(msgId, sessionId);
  }
  std::optional<Messages> keptTurnHistory(const std::optional<QString>& sessionId) override {
    return engine.keptTurnHistory(sessionId);
  }
  void readTurnHistory(const QString& sessionId,
                       std::function<void(const Messages&)> done) override {
    engine.readTurnHistory(sessionId, std::move(done));
  }
  std::optional<QString> projectStableContext(const QString& sessionId) const override {
    return engine.projectStableContext(sessionId);
  }
  std::optional<QString> projectBusyElsewhere(const QString& sessionId) override {
    return engine.projectBusyElsewhere(sessionId);
  }
  bool prepareOfficeSend(const QString& text, const QList<MessageAttachment>& images,
                         bool toLocalAgent, bool prepared,
                         const TurnSendOptions& options) override {
    return office.prepare(text, images, toLocalAgent, prepared, options);
  }
  void fetchMemoryContext(MemoryCompletion completion) override {
    memory.fetch(std::move(completion));
  }
  std::optional<ProjectSnapshotHandle> takeTaskSnapshot(const QString& msgId) override {
    return engine.takeTaskSnapshot(msgId);
  }
  void discardTaskSnapshotInBackground(const QString& msgId) override {
    engine.discardTaskSnapshotInBackground(msgId);
  }
  void dropSessionStream(const QString& sessionId) override { engine.dropSessionStream(sessionId); }
  void writeSessionMessagesFile(const Messages& messages, const QString& sessionId) override {
    engine.writeSessionMessagesFile(messages, sessionId);
  }
  void saveThinkingSteps(const Steps& steps, const QString& msgId,
                         const QString& sessionId) override {
    engine.saveThinkingSteps(steps, msgId, sessionId);
  }
  QSet<QString> streamingMessageIds(const QString& sessionId) const override {
    return engine.streamingMessageIds(sessionId);
  }
  QSet<QString> runningStepMessageIds(const QString& sessionId) const override {
    return engine.runningStepMessageIds(sessionId);
  }
  void sendWithDeadline(const QNetworkRequest& request, const QByteArray& verb,
                        const QByteArray& body, std::chrono::milliseconds timeout,
                        std::function<void(const ChatServiceReply&)> completion) override {
    engine.sendWithDeadline(request, verb, body, timeout, std::move(completion));
  }
  void showLocalToolOutcome(const ToolInvokeFrame& call, const QString& reply) override {
    engine.showLocalToolOutcome(call, reply);
  }
};

// The engine's own steps that its tests drive one at a time, each as the engine runs it. They
// are private to the engine (its parts call them through EngineCore), so that ChatEngine.h's
// public names are those other areas use; this is the engine's tests' one way in to them.
struct WebSocketChatService::State::TestSteps {
  WebSocketChatService& engine;

  void noteSessionSwitch(const std::optional<QString>& sessionId) {
    engine.noteSessionSwitch(sessionId);
  }
  OwnerStamp workOwner() const { return engine.workOwner(); }
  bool ownsWork(const OwnerStamp& owner) const { return engine.ownsWork(owner); }
  void reset() { engine.reset(); }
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
    engine.setPendingActionCards(value);
  }
  QList<PortState> ports() const { return engine.ports(); }
  void syncStreamingState() { engine.syncStreamingState(); }
  void rejectConfirm(const QString& handleId, const std::optional<QString>& sessionId,
                     WebSocketChatService::RejectCompletion completion,
                     const QString& cardKey = {}) {
    engine.rejectConfirm(handleId, sessionId, std::move(completion), cardKey);
  }
  void appendLocalAssistantText(const QString& text) { engine.appendLocalAssistantText(text); }
  void evictExpiredCaches() { engine.evictExpiredCaches(); }
  void writeSessionMessagesFile(const WebSocketChatService::Messages& messages,
                                const QString& sessionId) {
    engine.writeSessionMessagesFile(messages, sessionId);
  }
  void saveThinkingSteps(const WebSocketChatService::Steps& steps, const QString& msgId,
                         const QString& sessionId) {
    engine.saveThinkingSteps(steps, msgId, sessionId);
  }
  QString sessionMessagesDirectory() const { return engine.sessionMessagesDirectory(); }
  QString thinkingStepsDirectory() const { return engine.thinkingStepsDirectory(); }
  void fetchMemoryContext(MemoryFetch::Completion completion) {
    State::of(engine).memory.fetch(std::move(completion));
  }
  static QString renderMemoryContext(const QJsonObject& data) { return MemoryFetch::render(data); }
  std::optional<QString> projectBusyElsewhere(const QString& sessionId) {
    return engine.projectBusyElsewhere(sessionId);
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
