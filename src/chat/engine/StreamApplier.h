#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/engine/ThinkingStep.h"

#include <QList>
#include <QString>

class CachedSessions;
class ConfirmCards;
class EngineClock;
class QJsonObject;
class RoundKeeper;
class SessionFiles;
class ShownSessionWrites;
class TaskSnapshots;
class WebSocketChatService;
class WorkOwnership;
struct ContentBlock;
struct LocalToolOutcome;
struct MessageAttachment;
struct StreamAssembly;
struct StreamEventTarget;
struct ToolInvokeFrame;

// The events of the chat streams applied where their reply is: to the shown session's list and
// steps, or to a background session's cached ones. It puts a streamed reply together (the text
// released at sentence breaks, tool cards held back until the sentence before them ends, the
// shown list republished at most once per short pause), applies each event type's handler, and
// at a stream's end clears the session's live records and closes the bubbles left streaming.
// Part of the engine, on the main thread, over the engine's round registry and caches.
class StreamApplier {
 public:
  // What the applier calls of the engine's inside, one slice each.
  struct Core {
    EngineClock& clock;
    WorkOwnership& work;
    ShownSessionWrites& shown;
    CachedSessions& caches;
    SessionFiles& files;
    TaskSnapshots& snapshots;
    ConfirmCards& cards;
  };

  StreamApplier(WebSocketChatService& engine, const Core& core, RoundKeeper& rounds);

  // One parsed event of a chat stream that fills message `msgId` of `sessionId`; the stream
  // transfer hands each one here. The applier's own steps are private.
  void handleSSEEvent(const QJsonObject& event, const QString& msgId, const QString& sessionId);
  void applyPushedStreamFrame(const QJsonObject& frame, const QString& msgId);
  void settleLateRunningSteps(const QString& msgId, const QString& sessionId,
                              const QString& reason);
  // A tool call this machine ran, its reply shown on the step of the session's live round.
  void showLocalToolOutcome(const ToolInvokeFrame& call, const QString& reply);
  // The stream of `msgId` is over without its "done": everything that arrived (the text held
  // for its sentence and the held cards too) goes into its message now, before the round's end
  // state is applied, and the session's assembly is dropped, so no later publish of it writes
  // over the settled reply. Nothing happens when the assembly fills another message.
  void landStreamedText(const QString& msgId, const QString& sessionId);

 private:
  using Messages = QList<ChatMessage>;
  using Steps = QList<ThinkingStep>;
  using EventHandler = void (StreamApplier::*)(StreamEventTarget&, const QJsonObject&);
  // The one table from event type to its handler; null for a type this build does not know.
  static EventHandler eventHandler(const QString& type);
  static void logStreamEvent(const QString& message);

  // ---- Routing: the shown session or a background one's caches
  StreamEventTarget streamTarget(const QString& msgId, const QString& sessionId, bool isCurrent,
                                 Messages& messages, Steps& steps);
  void applyToShownSession(const QString& type, const QJsonObject& event, const QString& msgId,
                           const QString& sessionId);
  void applyToBackgroundSession(const QString& type, const QJsonObject& event, const QString& msgId,
                                const QString& sessionId);
  void applyStreamEvent(const QString& type, const QJsonObject& event, StreamEventTarget& target);
  void finishSessionStream(const QString& msgId, const QString& sessionId);
  // Whether the session's reply reached its cap with the event just applied.
  bool endedByCap(const QString& sessionId) const;
  void publishBeforeEvent(StreamEventTarget& target);
  void showStreamSteps(StreamEventTarget& target);
  void showStreamBlocks(StreamEventTarget& target);
  bool relayNamesShownReply(const QString& msgId, const QString& sessionId) const;
  bool assemblyServesOtherMessage(const QString& sessionId, const QString& msgId) const;
  void applyPushedThinking(const QJsonObject& frame, const QString& msgId);

  // ---- Event handlers, one per type
  void applyChunk(StreamEventTarget& target, const QJsonObject& event);
  void endTruncatedReply(StreamEventTarget& target);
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
  void applyLocalToolOutcome(StreamEventTarget& target, const QJsonObject& input,
                             const LocalToolOutcome& outcome);
  bool appendStreamImage(const MessageAttachment& image, const QString& msgId,
                         const QString& sessionId);
  void closeDoneMessage(StreamEventTarget& target, const QJsonObject& event);
  void releaseBufferedText(StreamEventTarget& target);

  // ---- The assembly: text intake, held tool cards, coalesced publishing
  bool releaseStreamText(StreamEventTarget& target, const QString& released);
  void placeToolCard(const ContentBlock& block, StreamEventTarget& target);
  static void releaseHeldCards(StreamAssembly& assembly);
  void flushPendingCards(StreamEventTarget& target);
  void armCardFlush(StreamAssembly& assembly, const QString& sessionId);
  void releaseCardsAfterPause(const QString& sessionId, quint64 generation, const QString& msgId);
  void schedulePublish(const QString& sessionId);
  void publishAssembly(const QString& sessionId);

  WebSocketChatService& engine_;
  Core core_;
  RoundKeeper& rounds_;
};
