#include "chat/engine/StreamEventTarget.h"
#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/StreamAppend.h"
#include "chat/engine/StreamCharacters.h"
#include "chat/engine/StreamLookup.h"
#include "chat/engine/StreamTextRelease.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"

// Routing of stream events, the assembly of a streamed reply (text intake, held tool cards,
// coalesced publishing), the finishing of a session's stream and the repair of steps left
// running on closed messages. The handlers of the single event types are in
// WebSocketChatServiceStreamEvents.cpp.

namespace {

const QString streamTag = QStringLiteral("WebSocketChat");

bool streamEndsRound(const QString& type) {
  return type == QLatin1String("done") || type == QLatin1String("error");
}

// A card may follow the blocks at once unless the text before it stops mid-sentence.
bool streamCardMayFollow(const QList<ContentBlock>& blocks) {
  if (blocks.isEmpty() || blocks.constLast().type != ContentBlockType::text) return true;
  return StreamCharacters::endsSentence(blocks.constLast().text);
}

// Writes the assembly's text and blocks into its message of the list; false when the list does
// not hold it.
bool streamWriteAssembly(QList<ChatMessage>& messages, const StreamAssembly& assembly) {
  const std::optional<qsizetype> index = StreamLookup::messageIndex(messages, assembly.msgId);
  if (!index) return false;
  ChatMessage& message = messages[*index];
  if (message.text != assembly.rawText) message.text = assembly.rawText;
  message.contentBlocks = assembly.contentBlocks;
  return true;
}

// The ids of the message's running steps: a tool step shows both in the step list and in its
// card, and counts once.
QSet<QString> streamRunningStepIds(const ChatMessage& message) {
  QSet<QString> ids;
  for (const ThinkingStep& step : message.thinkingSteps) {
    if (step.status == StepStatus::running) ids.insert(step.id);
  }
  for (const ContentBlock& block : message.contentBlocks) {
    if (block.hasRunningToolStep()) ids.insert(block.toolStep->id);
  }
  return ids;
}

// Fails the running steps of the message when it no longer streams; how many steps it closed.
// The list is only written when something changes.
int streamSettleIdleMessage(QList<ChatMessage>& messages, const QString& msgId,
                            const QDateTime& now) {
  const std::optional<qsizetype> index = StreamLookup::messageIndex(messages, msgId);
  if (!index) return 0;
  const ChatMessage& message = messages.at(*index);
  if (message.isStreaming || !message.hasRunningSteps()) return 0;
  const qsizetype closing = streamRunningStepIds(message).size();
  messages[*index].settleRunningStepsIfIdle(StepStatus::failed, now);
  return int(closing);
}

}  // namespace

void WebSocketChatService::logStreamEvent(const QString& message) {
  AppLogger::shared().log(streamTag, message);
}

// ---- Routing --------------------------------------------------------------------------------

void WebSocketChatService::handleSSEEvent(const QJsonObject& event, const QString& msgId,
                                          const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> type = JsonRead::string(event, QStringLiteral("type"));
  if (!type) return;
  if (currentSessionId() == sessionId) {
    applyToShownSession(*type, event, msgId, sessionId);
  } else {
    applyToBackgroundSession(*type, event, msgId, sessionId);
  }
  settleLateRunningSteps(msgId, sessionId, QStringLiteral("late-") + *type);
  if (streamEndsRound(*type)) finishSessionStream(msgId, sessionId);
}

StreamEventTarget WebSocketChatService::streamTarget(const QString& msgId, const QString& sessionId,
                                                     bool isCurrent, Messages& messages,
                                                     Steps& steps) {
  // The session's assembly is made by its first event when the send did not put one in place.
  return {msgId,
          sessionId,
          isCurrent,
          messages,
          steps,
          rounds_.assembly(sessionId),
          StreamLookup::messageIndex(messages, msgId)};
}

void WebSocketChatService::applyToShownSession(const QString& type, const QJsonObject& event,
                                               const QString& msgId, const QString& sessionId) {
  // Copies share their storage until a handler writes, so an event that changes nothing
  // republishes nothing.
  Messages list = messages();
  Steps steps = currentThinkingSteps();
  StreamEventTarget target = streamTarget(msgId, sessionId, true, list, steps);
  applyStreamEvent(type, event, target);
  setMessages(list);
  setCurrentThinkingSteps(steps);
  // The finished reply reaches the session's file at once, not only when the user leaves.
  if (streamEndsRound(type) && target.found()) writeSessionMessagesFile(list, sessionId);
}

void WebSocketChatService::applyToBackgroundSession(const QString& type, const QJsonObject& event,
                                                    const QString& msgId,
                                                    const QString& sessionId) {
  Messages list = caches_.messages().value(sessionId);
  Steps steps = caches_.backgroundSteps().value(sessionId);
  StreamEventTarget target = streamTarget(msgId, sessionId, false, list, steps);
  applyStreamEvent(type, event, target);
  caches_.keepMessages(sessionId, list);
  caches_.keepBackgroundSteps(sessionId, steps);
  if (streamEndsRound(type) && target.found()) writeSessionMessagesFile(list, sessionId);
}

void WebSocketChatService::applyStreamEvent(const QString& type, const QJsonObject& event,
                                            StreamEventTarget& target) {
  if (type != QLatin1String("chunk")) publishBeforeEvent(target);
  if (const StreamEventHandler handler = streamEventHandler(type)) (this->*handler)(target, event);
}

// Text still waiting for its scheduled publish lands before the block the next event adds.
void WebSocketChatService::publishBeforeEvent(StreamEventTarget& target) {
  StreamAssembly& assembly = target.assembly;
  if (!target.isCurrent || !target.found() || assembly.rawText.isEmpty()) return;
  assembly.publishScheduled = false;
  ChatMessage& message = target.message();
  if (message.text != assembly.rawText) message.text = assembly.rawText;
  message.contentBlocks = assembly.contentBlocks;
}

void WebSocketChatService::showStreamSteps(StreamEventTarget& target) {
  if (target.found()) target.message().thinkingSteps = target.steps;
}

void WebSocketChatService::showStreamBlocks(StreamEventTarget& target) {
  if (target.found()) target.message().contentBlocks = target.assembly.contentBlocks;
}

// The end of the registered stream's message clears the session's live records; the end of an
// older message leaves a newer stream alone. Either way, bubbles left streaming are closed.
void WebSocketChatService::finishSessionStream(const QString& msgId, const QString& sessionId) {
  const auto stream = rounds_.streams().constFind(sessionId);
  if (stream != rounds_.streams().cend() && stream->msgId == msgId) {
    rounds_.end(sessionId);
    caches_.dropBackgroundSteps(sessionId);
    rounds_.dropAssembly(sessionId);
    syncStreamingState();
  }
  sweepOrphanBubbles(sessionId);
}

// ---- Text intake ------------------------------------------------------------------------------

void WebSocketChatService::applyChunk(StreamEventTarget& target, const QJsonObject& event) {
  if (!target.found()) return;
  const QString content = JsonRead::stringOr(event, QStringLiteral("content"));
  StreamAssembly& assembly = target.assembly;
  assembly.msgId = target.msgId;
  assembly.rawText += content;
  assembly.sentenceBuffer += content;
  const QString released = StreamTextRelease::take(assembly.sentenceBuffer);
  if (!released.isEmpty() && !releaseStreamText(target, released)) return;
  if (target.isCurrent) {
    // Most chunks find a publish already scheduled; that needs no lookup.
    if (!assembly.publishScheduled) schedulePublish(target.sessionId);
    return;
  }
  ChatMessage& message = target.message();
  message.text = assembly.rawText;
  message.contentBlocks = assembly.contentBlocks;
}

// Released text joins the blocks; held cards follow once the text ends a sentence or enough
// text came since they were queued. False when the shown session keeps its cards held: the
// pause release is re-armed and a publish scheduled, and the intake ends there.
bool WebSocketChatService::releaseStreamText(StreamEventTarget& target, const QString& released) {
  StreamAssembly& assembly = target.assembly;
  StreamAppend::text(assembly.contentBlocks, released);
  if (assembly.pendingInlineCards.isEmpty()) return true;
  assembly.charsSinceCardQueued += StreamCharacters::count(released);
  const std::optional<qsizetype> lastText = StreamLookup::lastTextBlock(assembly.contentBlocks);
  const bool sentenceEnded =
      lastText && StreamCharacters::endsSentence(assembly.contentBlocks.at(*lastText).text);
  if (sentenceEnded || assembly.charsSinceCardQueued >= ChatEngineTimings::heldCardReleaseChars) {
    ++assembly.pendingCardFlushGen;
    releaseHeldCards(assembly);
    return true;
  }
  if (!target.isCurrent) return true;
  armCardFlush(assembly, target.sessionId);
  schedulePublish(target.sessionId);
  return false;
}

// ---- Held tool cards --------------------------------------------------------------------------

void WebSocketChatService::placeToolCard(const ContentBlock& block, StreamEventTarget& target) {
  StreamAssembly& assembly = target.assembly;
  if (assembly.pendingInlineCards.isEmpty() && streamCardMayFollow(assembly.contentBlocks)) {
    assembly.contentBlocks.append(block);
    showStreamBlocks(target);
  } else {
    // Cards behind a held one keep their order and its count of text since.
    if (assembly.pendingInlineCards.isEmpty()) assembly.charsSinceCardQueued = 0;
    assembly.pendingInlineCards.append(block);
    if (target.isCurrent) armCardFlush(assembly, target.sessionId);
  }
  // The step shows in the step list at once, even while its card is held.
  showStreamSteps(target);
}

void WebSocketChatService::releaseHeldCards(StreamAssembly& assembly) {
  assembly.contentBlocks.append(assembly.pendingInlineCards);
  assembly.pendingInlineCards.clear();
  assembly.charsSinceCardQueued = 0;
}

void WebSocketChatService::flushPendingCards(StreamEventTarget& target) {
  if (target.assembly.pendingInlineCards.isEmpty()) return;
  ++target.assembly.pendingCardFlushGen;
  releaseHeldCards(target.assembly);
  showStreamBlocks(target);
}

void WebSocketChatService::armCardFlush(StreamAssembly& assembly, const QString& sessionId) {
  const quint64 generation = ++assembly.pendingCardFlushGen;
  after(ChatEngineTimings::cardFlushDelay, [this, sessionId, generation, msgId = assembly.msgId] {
    releaseCardsAfterPause(sessionId, generation, msgId);
  });
}

// The text stopped: held cards come out while the reply still streams in the shown list. The
// message id guards against a newer turn's assembly that reached the same generation.
void WebSocketChatService::releaseCardsAfterPause(const QString& sessionId, quint64 generation,
                                                  const QString& msgId) {
  StreamAssembly* const assembly = rounds_.findAssembly(sessionId);
  if (!assembly || assembly->pendingCardFlushGen != generation || assembly->msgId != msgId ||
      assembly->pendingInlineCards.isEmpty()) {
    return;
  }
  if (!rounds_.streams().contains(sessionId)) return;
  Messages list = messages();
  const std::optional<qsizetype> index = StreamLookup::messageIndex(list, msgId);
  if (!index || !list.at(*index).isStreaming) return;
  releaseHeldCards(*assembly);
  list[*index].contentBlocks = assembly->contentBlocks;
  setMessages(list);
}

// ---- Publishing -------------------------------------------------------------------------------

void WebSocketChatService::schedulePublish(const QString& sessionId) {
  StreamAssembly* const assembly = rounds_.findAssembly(sessionId);
  if (!assembly || assembly->publishScheduled) return;
  assembly->publishScheduled = true;
  after(ChatEngineTimings::publishDelay, [this, sessionId] { publishAssembly(sessionId); });
}

void WebSocketChatService::publishAssembly(const QString& sessionId) {
  StreamAssembly* const found = rounds_.findAssembly(sessionId);
  if (!found) return;
  found->publishScheduled = false;
  const StreamAssembly assembly = *found;
  if (assembly.msgId.isEmpty()) return;
  if (currentSessionId() == sessionId) {
    Messages list = messages();
    if (streamWriteAssembly(list, assembly)) setMessages(list);
  } else if (Messages* const cached = caches_.findMessages(sessionId)) {
    streamWriteAssembly(*cached, assembly);
  }
  settleLateRunningSteps(assembly.msgId, sessionId, QStringLiteral("late-flush"));
}

// ---- Late settling ----------------------------------------------------------------------------

void WebSocketChatService::settleLateRunningSteps(const QString& msgId, const QString& sessionId,
                                                  const QString& reason) {
  const QDateTime now = nowDateTime();
  Messages shown = messages();
  const int shownChanged = streamSettleIdleMessage(shown, msgId, now);
  if (shownChanged > 0) setMessages(shown);
  int cachedChanged = 0;
  if (Messages* const cached = caches_.findMessages(sessionId))
    cachedChanged = streamSettleIdleMessage(*cached, msgId, now);
  const int n = shownChanged + cachedChanged;
  if (n == 0) return;
  AppLogger::shared().log(
      streamTag,
      QStringLiteral(
          "🧹 非流式气泡上的 running 步骤当场归位 n=%1 reason=%2 sid=%3 msgId=%4")
          .arg(n)
          .arg(reason, sessionId, msgId),
      AppLogger::Level::warn,
      {{QStringLiteral("reason"), reason}, {QStringLiteral("sid"), sessionId.left(8)}});
}

// ---- Relayed frames ---------------------------------------------------------------------------

void WebSocketChatService::applyPushedStreamFrame(const QJsonObject& frame, const QString& msgId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (JsonRead::stringOr(frame, QStringLiteral("type")) == QLatin1String("thinking")) {
    applyPushedThinking(frame, msgId);
    return;
  }
  const std::optional<QString> sessionId = currentSessionId();
  // A frame of a message the shown session does not hold would flush or overwrite the assembly
  // of the reply that does.
  if (!sessionId || !relayNamesShownReply(msgId, *sessionId)) return;
  handleSSEEvent(frame, msgId, *sessionId);
}

bool WebSocketChatService::relayNamesShownReply(const QString& msgId,
                                                const QString& sessionId) const {
  if (StreamLookup::messageIndex(messages(), msgId)) return true;
  const auto stream = rounds_.streams().constFind(sessionId);
  return stream != rounds_.streams().cend() && stream->msgId == msgId;
}

bool WebSocketChatService::assemblyServesOtherMessage(const QString& sessionId,
                                                      const QString& msgId) const {
  const auto stream = rounds_.streams().constFind(sessionId);
  if (stream != rounds_.streams().cend() && stream->msgId != msgId) return true;
  const QString assemblyMsgId = rounds_.assemblies().value(sessionId).msgId;
  return !assemblyMsgId.isEmpty() && assemblyMsgId != msgId;
}

void WebSocketChatService::applyPushedThinking(const QJsonObject& frame, const QString& msgId) {
  const QString text = JsonRead::stringOr(frame, QStringLiteral("content"));
  Steps steps = currentThinkingSteps();
  StreamAppend::thinkingStep(steps, text, nowDateTime());
  setCurrentThinkingSteps(steps);
  Messages list = messages();
  const std::optional<qsizetype> index = StreamLookup::messageIndex(list, msgId);
  if (!index) return;
  ChatMessage& message = list[*index];
  message.thinkingSteps = steps;
  const QString sessionId = currentSessionId().value_or(QString());
  if (assemblyServesOtherMessage(sessionId, msgId)) {
    // The session's assembly fills another reply; this one's blocks grow on their own.
    StreamAppend::thinking(message.contentBlocks, text);
  } else {
    StreamAssembly& assembly = rounds_.assembly(sessionId);
    StreamAppend::thinking(assembly.contentBlocks, text);
    message.contentBlocks = assembly.contentBlocks;
  }
  setMessages(list);
}
