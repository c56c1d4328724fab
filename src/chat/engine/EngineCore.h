#pragma once

#include "chat/engine/ChatEngine.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class ConfirmCardDesk;
class OfficeSendGate;
class QNetworkRequest;
class QUrl;
class SessionMessageCache;
class StreamApplier;
struct ChatServiceReply;
struct ProjectSnapshotHandle;
struct ToolInvokeFrame;

// What the engine's parts (TurnPipeline, RoundKeeper, StreamApplier, PushDesk, SessionCacheDesk,
// MemoryFetch, OfficeSendDesk) call of the engine beyond its public names: its clock and
// deadlines, the owner of work, the shown session's writes, the records it keeps and the steps it
// shares among them. The engine's inside implements it; a part holds it beside the engine's
// public face and is no friend of the engine.
class EngineCore {
 public:
  using Messages = WebSocketChatService::Messages;
  using Steps = WebSocketChatService::Steps;
  using OptionalString = WebSocketChatService::OptionalString;
  using ActionCards = WebSocketChatService::ActionCards;
  using MemoryCompletion = std::function<void(const QString& block)>;

  // ---- Clock and deadlines -------------------------------------------------------------------
  virtual qint64 nowMSecs() const = 0;
  virtual QDateTime nowDateTime() const = 0;  // the same time, UTC
  // Runs `step` on the main thread after `delay`, unless the engine is gone by then.
  virtual void after(std::chrono::milliseconds delay, std::function<void()> step) = 0;

  // ---- The owner of work -------------------------------------------------------------------
  // The owner of work that starts now, and whether one taken earlier still owns work.
  virtual OwnerStamp workOwner() const = 0;
  virtual bool ownsWork(const OwnerStamp& owner) const = 0;
  virtual ChatEngineEnvironment& environment() = 0;

  // ---- The shown session's writes (the engine is their one writer) ---------------------------
  virtual void setMessages(const Messages& messages) = 0;
  virtual void setCurrentThinkingSteps(const Steps& steps) = 0;
  virtual void setCurrentSessionId(const OptionalString& sessionId) = 0;
  virtual void setContextWarning(const OptionalString& warning) = 0;
  virtual void setConnectionState(const WSConnectionState& state) = 0;
  virtual void setSessionInputTokens(const int& tokens) = 0;
  virtual void setSessionOutputTokens(const int& tokens) = 0;
  virtual void setPendingActionCards(const ActionCards& cards) = 0;
  // Publishes `streamingSessionIds` from the live rounds and `isPending` for the shown session.
  virtual void syncStreamingState() = 0;
  // The shown session changes (or is about to): see WebSocketChatService::noteSessionSwitch.
  virtual void noteSessionSwitch(const std::optional<QString>& sessionId) = 0;

  // ---- What the engine keeps ---------------------------------------------------------------
  virtual SessionMessageCache& sessionCaches() = 0;
  virtual ConfirmCardDesk& cardDesk() = 0;
  virtual OfficeSendGate& officeSendGate() = 0;
  virtual StreamApplier& streamApplier() = 0;

  // ---- Steps the parts share (each as the engine's own file defines it) ----------------------
  virtual void abortTurn(const QString& text, const QString& msgId,
                         const std::optional<QString>& sessionId) = 0;
  virtual std::optional<QUrl> chatEventsURL() const = 0;
  virtual void endTurnWithoutService(const QString& msgId, const QString& sessionId) = 0;
  // A turn's history: kept in memory (none when only the session's file holds it), or read from
  // the file off the main thread (see WebSocketChatService::keptTurnHistory).
  virtual std::optional<Messages> keptTurnHistory(const std::optional<QString>& sessionId) = 0;
  virtual void readTurnHistory(const QString& sessionId,
                               std::function<void(const Messages&)> done) = 0;
  virtual std::optional<QString> projectStableContext(const QString& sessionId) const = 0;
  virtual std::optional<QString> projectBusyElsewhere(const QString& sessionId) = 0;
  virtual bool prepareOfficeSend(const QString& text, const QList<MessageAttachment>& images,
                                 bool toLocalAgent, bool prepared,
                                 const TurnSendOptions& options) = 0;
  virtual void fetchMemoryContext(MemoryCompletion completion) = 0;
  virtual std::optional<ProjectSnapshotHandle> takeTaskSnapshot(const QString& msgId) = 0;
  virtual void discardTaskSnapshotInBackground(const QString& msgId) = 0;
  virtual void dropSessionStream(const QString& sessionId) = 0;
  virtual void writeSessionMessagesFile(const Messages& messages, const QString& sessionId) = 0;
  virtual void saveThinkingSteps(const Steps& steps, const QString& msgId,
                                 const QString& sessionId) = 0;
  virtual QSet<QString> streamingMessageIds(const QString& sessionId) const = 0;
  virtual QSet<QString> runningStepMessageIds(const QString& sessionId) const = 0;
  virtual void sendWithDeadline(const QNetworkRequest& request, const QByteArray& verb,
                                const QByteArray& body, std::chrono::milliseconds timeout,
                                std::function<void(const ChatServiceReply&)> completion) = 0;
  virtual void showLocalToolOutcome(const ToolInvokeFrame& call, const QString& reply) = 0;

 protected:
  ~EngineCore() = default;
};
