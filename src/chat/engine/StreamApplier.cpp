#include "chat/engine/StreamApplier.h"

#include "api/ParamPanelPush.h"
#include "chat/engine/ActionScope.h"
#include "chat/engine/CachedSessions.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/ConfirmActionEvent.h"
#include "chat/engine/ConfirmCards.h"
#include "chat/engine/EngineClock.h"
#include "chat/engine/EngineTurnLog.h"
#include "chat/engine/LocalToolOutcome.h"
#include "chat/engine/ReplyTextCap.h"
#include "chat/engine/SessionFiles.h"
#include "chat/engine/ShownSessionWrites.h"
#include "chat/engine/StreamAppend.h"
#include "chat/engine/StreamCharacters.h"
#include "chat/engine/StreamEventTarget.h"
#include "chat/engine/StreamLookup.h"
#include "chat/engine/StreamTextRelease.h"
#include "chat/engine/TaskSnapshots.h"
#include "chat/engine/ToolInvokeFrame.h"
#include "chat/engine/ToolResultText.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/engine/WorkOwnership.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"

#include <algorithm>

namespace {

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

StreamApplier::StreamApplier(WebSocketChatService& engine, const Core& core, RoundKeeper& rounds)
    : engine_(engine), core_(core), rounds_(rounds) {}

void StreamApplier::logStreamEvent(const QString& message) {
  EngineTurnLog::info(message);
}

// ---- Routing --------------------------------------------------------------------------------

void StreamApplier::handleSSEEvent(const QJsonObject& event, const QString& msgId,
                                   const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QString> type = JsonRead::string(event, QStringLiteral("type"));
  if (!type) return;
  if (engine_.currentSessionId() == sessionId) {
    applyToShownSession(*type, event, msgId, sessionId);
  } else {
    applyToBackgroundSession(*type, event, msgId, sessionId);
  }
  settleLateRunningSteps(msgId, sessionId, QStringLiteral("late-") + *type);
  if (streamEndsRound(*type) || endedByCap(sessionId)) finishSessionStream(msgId, sessionId);
}

StreamEventTarget StreamApplier::streamTarget(const QString& msgId, const QString& sessionId,
                                              bool isCurrent, Messages& messages, Steps& steps) {
  // The session's assembly is made by its first event when the send did not put one in place.
  return {msgId,
          sessionId,
          isCurrent,
          messages,
          steps,
          rounds_.assembly(sessionId),
          StreamLookup::messageIndex(messages, msgId)};
}

void StreamApplier::applyToShownSession(const QString& type, const QJsonObject& event,
                                        const QString& msgId, const QString& sessionId) {
  // Copies share their storage until a handler writes, so an event that changes nothing
  // republishes nothing.
  Messages list = engine_.messages();
  Steps steps = engine_.currentThinkingSteps();
  StreamEventTarget target = streamTarget(msgId, sessionId, true, list, steps);
  applyStreamEvent(type, event, target);
  core_.shown.setMessages(list);
  core_.shown.setCurrentThinkingSteps(steps);
  // The finished reply reaches the session's file at once, not only when the user leaves.
  if ((streamEndsRound(type) || endedByCap(sessionId)) && target.found())
    core_.files.writeSessionMessagesFile(list, sessionId);
}

void StreamApplier::applyToBackgroundSession(const QString& type, const QJsonObject& event,
                                             const QString& msgId, const QString& sessionId) {
  Messages list = core_.caches.cachedMessages(sessionId);
  Steps steps = core_.caches.backgroundSteps(sessionId);
  StreamEventTarget target = streamTarget(msgId, sessionId, false, list, steps);
  applyStreamEvent(type, event, target);
  core_.caches.keepCachedMessages(sessionId, list);
  core_.caches.keepBackgroundSteps(sessionId, steps);
  if ((streamEndsRound(type) || endedByCap(sessionId)) && target.found())
    core_.files.writeSessionMessagesFile(list, sessionId);
}

void StreamApplier::applyStreamEvent(const QString& type, const QJsonObject& event,
                                     StreamEventTarget& target) {
  if (type != QLatin1String("chunk")) publishBeforeEvent(target);
  if (const EventHandler handler = eventHandler(type)) (this->*handler)(target, event);
}

// Text still waiting for its scheduled publish lands before the block the next event adds.
void StreamApplier::publishBeforeEvent(StreamEventTarget& target) {
  StreamAssembly& assembly = target.assembly;
  if (!target.isCurrent || !target.found() || assembly.rawText.isEmpty()) return;
  assembly.publishScheduled = false;
  ChatMessage& message = target.message();
  if (message.text != assembly.rawText) message.text = assembly.rawText;
  message.contentBlocks = assembly.contentBlocks;
}

void StreamApplier::showStreamSteps(StreamEventTarget& target) {
  if (target.found()) target.message().thinkingSteps = target.steps;
}

void StreamApplier::showStreamBlocks(StreamEventTarget& target) {
  if (target.found()) target.message().contentBlocks = target.assembly.contentBlocks;
}

// The end of the registered stream's message clears the session's live records; the end of an
// older message leaves a newer stream alone. Either way, bubbles left streaming are closed.
void StreamApplier::finishSessionStream(const QString& msgId, const QString& sessionId) {
  if (rounds_.isLive(sessionId, msgId)) {
    rounds_.endStream(sessionId);
    core_.caches.dropBackgroundSteps(sessionId);
    rounds_.dropAssembly(sessionId);
    core_.shown.syncStreamingState();
  }
  rounds_.sweepOrphanBubbles(sessionId);
}

// ---- Text intake ------------------------------------------------------------------------------

bool StreamApplier::endedByCap(const QString& sessionId) const {
  const StreamAssembly* assembly = std::as_const(rounds_).findAssembly(sessionId);
  return assembly && assembly->truncated;
}

void StreamApplier::applyChunk(StreamEventTarget& target, const QJsonObject& event) {
  if (!target.found() || target.assembly.truncated || target.readMessage().truncated) return;
  QString content = JsonRead::stringOr(event, QStringLiteral("content"));
  StreamAssembly& assembly = target.assembly;
  assembly.msgId = target.msgId;
  const qsizetype room = ChatEngineTimings::replyTextCap - assembly.rawText.size();
  if (content.size() >= room) {
    content.truncate(replyTextCutAt(content, room));
    assembly.truncated = true;
  }
  assembly.rawText += content;
  assembly.sentenceBuffer += content;
  if (assembly.truncated) {
    endTruncatedReply(target);
    return;
  }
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

// The reply reached its cap: what came so far is kept and closed as a reply of its own state,
// the request is cancelled (the rest would only be dropped) and the user is told.
void StreamApplier::endTruncatedReply(StreamEventTarget& target) {
  logStreamEvent(QStringLiteral("✂️ reply cut at its cap msgId=") + target.msgId.left(8));
  publishBeforeEvent(target);
  releaseBufferedText(target);
  flushPendingCards(target);
  ChatMessage& message = target.message();
  message.text = target.assembly.rawText;
  closeDoneMessage(target, QJsonObject());
  message.truncated = true;
  rounds_.cancelTransfer(target.sessionId, target.msgId);
  engine_.appState()->warn(QStringLiteral("回复过长，已截断"),
                           ChatEngineTimings::modelFallbackWarningDuration);
}

// Released text joins the blocks; held cards follow once the text ends a sentence or enough
// text came since they were queued. False when the shown session keeps its cards held: the
// pause release is re-armed and a publish scheduled, and the intake ends there.
bool StreamApplier::releaseStreamText(StreamEventTarget& target, const QString& released) {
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

void StreamApplier::placeToolCard(const ContentBlock& block, StreamEventTarget& target) {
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

void StreamApplier::releaseHeldCards(StreamAssembly& assembly) {
  assembly.contentBlocks.append(assembly.pendingInlineCards);
  assembly.pendingInlineCards.clear();
  assembly.charsSinceCardQueued = 0;
}

void StreamApplier::flushPendingCards(StreamEventTarget& target) {
  if (target.assembly.pendingInlineCards.isEmpty()) return;
  ++target.assembly.pendingCardFlushGen;
  releaseHeldCards(target.assembly);
  showStreamBlocks(target);
}

void StreamApplier::armCardFlush(StreamAssembly& assembly, const QString& sessionId) {
  const quint64 generation = ++assembly.pendingCardFlushGen;
  core_.clock.after(ChatEngineTimings::cardFlushDelay,
                    [this, sessionId, generation, msgId = assembly.msgId] {
                      releaseCardsAfterPause(sessionId, generation, msgId);
                    });
}

// The text stopped: held cards come out while the reply still streams in the shown list. The
// message id guards against a newer turn's assembly that reached the same generation.
void StreamApplier::releaseCardsAfterPause(const QString& sessionId, quint64 generation,
                                           const QString& msgId) {
  StreamAssembly* const assembly = rounds_.findAssembly(sessionId);
  if (!assembly || assembly->pendingCardFlushGen != generation || assembly->msgId != msgId ||
      assembly->pendingInlineCards.isEmpty()) {
    return;
  }
  if (!rounds_.hasLiveRound(sessionId)) return;
  Messages list = engine_.messages();
  const std::optional<qsizetype> index = StreamLookup::messageIndex(list, msgId);
  if (!index || !list.at(*index).isStreaming) return;
  releaseHeldCards(*assembly);
  list[*index].contentBlocks = assembly->contentBlocks;
  core_.shown.setMessages(list);
}

// ---- Publishing -------------------------------------------------------------------------------

void StreamApplier::schedulePublish(const QString& sessionId) {
  StreamAssembly* const assembly = rounds_.findAssembly(sessionId);
  if (!assembly || assembly->publishScheduled) return;
  assembly->publishScheduled = true;
  core_.clock.after(ChatEngineTimings::publishDelay,
                    [this, sessionId] { publishAssembly(sessionId); });
}

void StreamApplier::publishAssembly(const QString& sessionId) {
  StreamAssembly* const found = rounds_.findAssembly(sessionId);
  if (!found) return;
  found->publishScheduled = false;
  const StreamAssembly assembly = *found;
  if (assembly.msgId.isEmpty()) return;
  if (engine_.currentSessionId() == sessionId) {
    Messages list = engine_.messages();
    if (streamWriteAssembly(list, assembly)) core_.shown.setMessages(list);
  } else if (Messages* const cached = core_.caches.cachedMessagesToEdit(sessionId)) {
    streamWriteAssembly(*cached, assembly);
  }
  settleLateRunningSteps(assembly.msgId, sessionId, QStringLiteral("late-flush"));
}

void StreamApplier::landStreamedText(const QString& msgId, const QString& sessionId) {
  StreamAssembly* const assembly = rounds_.findAssembly(sessionId);
  if (!assembly || assembly->msgId.isEmpty() || assembly->msgId != msgId) return;
  if (!assembly->sentenceBuffer.isEmpty()) {
    StreamAppend::text(assembly->contentBlocks, assembly->sentenceBuffer);
    assembly->sentenceBuffer.clear();
  }
  releaseHeldCards(*assembly);
  if (engine_.currentSessionId() == sessionId) {
    Messages list = engine_.messages();
    if (streamWriteAssembly(list, *assembly)) core_.shown.setMessages(list);
  } else if (Messages* const cached = core_.caches.cachedMessagesToEdit(sessionId)) {
    streamWriteAssembly(*cached, *assembly);
  }
  rounds_.dropAssembly(sessionId);
}

// ---- Late settling ----------------------------------------------------------------------------

void StreamApplier::settleLateRunningSteps(const QString& msgId, const QString& sessionId,
                                           const QString& reason) {
  const QDateTime now = core_.clock.nowDateTime();
  Messages shown = engine_.messages();
  const int shownChanged = streamSettleIdleMessage(shown, msgId, now);
  if (shownChanged > 0) core_.shown.setMessages(shown);
  int cachedChanged = 0;
  if (Messages* const cached = core_.caches.cachedMessagesToEdit(sessionId))
    cachedChanged = streamSettleIdleMessage(*cached, msgId, now);
  const int n = shownChanged + cachedChanged;
  if (n == 0) return;
  EngineTurnLog::warn(
      QStringLiteral(
          "🧹 非流式气泡上的 running 步骤当场归位 n=%1 reason=%2 sid=%3 msgId=%4")
          .arg(n)
          .arg(reason, sessionId, msgId),
      {{QStringLiteral("reason"), reason},
       {QStringLiteral("sid"), EngineTurnLog::shortId(sessionId)}});
}

// ---- Relayed frames ---------------------------------------------------------------------------

void StreamApplier::applyPushedStreamFrame(const QJsonObject& frame, const QString& msgId) {
  VELTO_EXPECT_MAIN_THREAD();
  if (JsonRead::stringOr(frame, QStringLiteral("type")) == QLatin1String("thinking")) {
    applyPushedThinking(frame, msgId);
    return;
  }
  const std::optional<QString> sessionId = engine_.currentSessionId();
  // A frame of a message the shown session does not hold would flush or overwrite the assembly
  // of the reply that does.
  if (!sessionId || !relayNamesShownReply(msgId, *sessionId)) return;
  handleSSEEvent(frame, msgId, *sessionId);
}

bool StreamApplier::relayNamesShownReply(const QString& msgId, const QString& sessionId) const {
  if (StreamLookup::messageIndex(engine_.messages(), msgId)) return true;
  return rounds_.isLive(sessionId, msgId);
}

bool StreamApplier::assemblyServesOtherMessage(const QString& sessionId,
                                               const QString& msgId) const {
  if (rounds_.hasOtherRound(sessionId, msgId)) return true;
  const StreamAssembly* assembly = rounds_.findAssembly(sessionId);
  return assembly && !assembly->msgId.isEmpty() && assembly->msgId != msgId;
}

void StreamApplier::applyPushedThinking(const QJsonObject& frame, const QString& msgId) {
  const QString text = JsonRead::stringOr(frame, QStringLiteral("content"));
  Steps steps = engine_.currentThinkingSteps();
  StreamAppend::thinkingStep(steps, text, core_.clock.nowDateTime());
  core_.shown.setCurrentThinkingSteps(steps);
  Messages list = engine_.messages();
  const std::optional<qsizetype> index = StreamLookup::messageIndex(list, msgId);
  if (!index) return;
  ChatMessage& message = list[*index];
  message.thinkingSteps = steps;
  const QString sessionId = engine_.currentSessionId().value_or(QString());
  if (assemblyServesOtherMessage(sessionId, msgId)) {
    // The session's assembly fills another reply; this one's blocks grow on their own.
    StreamAppend::thinking(message.contentBlocks, text);
  } else {
    StreamAssembly& assembly = rounds_.assembly(sessionId);
    StreamAppend::thinking(assembly.contentBlocks, text);
    message.contentBlocks = assembly.contentBlocks;
  }
  core_.shown.setMessages(list);
}

StreamApplier::EventHandler StreamApplier::eventHandler(const QString& type) {
  struct Entry {
    QLatin1String type;
    EventHandler handler;
  };
  // Looked up for every event of every stream; a short list beats hashing the type.
  static constexpr Entry handlers[] = {
      {QLatin1String("chunk"), &StreamApplier::applyChunk},
      {QLatin1String("status"), &StreamApplier::applyStatus},
      {QLatin1String("thinking"), &StreamApplier::applyThinking},
      {QLatin1String("tool_call_start"), &StreamApplier::applyToolCallStart},
      {QLatin1String("tool_call"), &StreamApplier::applyToolCall},
      {QLatin1String("tool_result"), &StreamApplier::applyToolResult},
      {QLatin1String("confirm_action"), &StreamApplier::applyConfirmAction},
      {QLatin1String("param_panel"), &StreamApplier::applyParamPanel},
      {QLatin1String("action_card"), &StreamApplier::applyActionCard},
      {QLatin1String("image"), &StreamApplier::applyImage},
      {QLatin1String("context_warning"), &StreamApplier::applyContextWarning},
      {QLatin1String("usage"), &StreamApplier::applyUsage},
      {QLatin1String("model_fallback"), &StreamApplier::applyModelFallback},
      {QLatin1String("done"), &StreamApplier::applyDone},
      {QLatin1String("error"), &StreamApplier::applyError},
  };
  for (const Entry& entry : handlers) {
    if (entry.type == type) return entry.handler;
  }
  return nullptr;
}

namespace {

QString streamFlag(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A new running tool step, as a start frame or a full frame of a tool call makes it.
ThinkingStep streamToolStep(const QJsonObject& event, const QDateTime& now) {
  ThinkingStep step;
  step.type = ThinkingStepType::toolCall;
  step.toolId = JsonRead::stringOr(event, QStringLiteral("tool_id"));
  step.toolName = JsonRead::stringOr(event, QStringLiteral("tool_name"));
  step.toolInput = JsonRead::object(event, QStringLiteral("tool_input")).value_or(QJsonObject());
  step.etaSeconds = JsonRead::integer(event, QStringLiteral("eta_seconds"));
  step.status = StepStatus::running;
  step.timestamp = now;
  return step;
}

QString streamToolLine(const QString& what, const ThinkingStep& step) {
  return what + step.toolName.value_or(QString()) + QStringLiteral(" id=") +
         step.toolId.value_or(QString()).left(8);
}

// The tool card of that id (shown, else held) shows the step as it is now.
void streamReplaceToolStep(StreamAssembly& assembly, const QString& toolId,
                           const ThinkingStep& step) {
  for (QList<ContentBlock>* blocks : {&assembly.contentBlocks, &assembly.pendingInlineCards}) {
    if (const std::optional<qsizetype> index = StreamLookup::toolBlockIndex(*blocks, toolId)) {
      (*blocks)[*index].toolStep = step;
      return;
    }
  }
}

// Whether the session's messages or the reply being put together hold the card of store `id`.
bool streamHoldsHeldCard(const StreamEventTarget& target, const QString& id) {
  const auto holds = [&id](const QList<ContentBlock>& blocks) {
    return std::any_of(blocks.cbegin(), blocks.cend(), [&id](const ContentBlock& block) {
      return block.heldChanges && block.heldChanges->id == id;
    });
  };
  if (holds(target.assembly.contentBlocks) || holds(target.assembly.pendingInlineCards))
    return true;
  return std::any_of(target.messages.cbegin(), target.messages.cend(),
                     [&holds](const ChatMessage& message) { return holds(message.contentBlocks); });
}

// The card of the changes a call's run held goes right after the call's own card, shown or held
// back with it (after any card already there), else at the reply's end.
void streamPlaceHeldCard(StreamAssembly& assembly, const QString& stepId, ContentBlock card) {
  for (QList<ContentBlock>* blocks : {&assembly.contentBlocks, &assembly.pendingInlineCards}) {
    const auto step = std::find_if(
        blocks->cbegin(), blocks->cend(),
        [&stepId](const ContentBlock& b) { return b.toolStep && b.toolStep->id == stepId; });
    if (step == blocks->cend()) continue;
    qsizetype at = (step - blocks->cbegin()) + 1;
    while (at < blocks->size() && blocks->at(at).heldChanges) ++at;
    blocks->insert(at, std::move(card));
    return;
  }
  assembly.contentBlocks.append(std::move(card));
}

std::optional<QStringList> streamRowAnchor(const QJsonObject& event) {
  const QJsonObject anchor =
      JsonRead::object(event, QStringLiteral("row_anchor")).value_or(QJsonObject());
  const std::optional<QJsonArray> match = JsonRead::array(anchor, QStringLiteral("match"));
  if (!match) return std::nullopt;
  QStringList texts;
  for (const QJsonValue& entry : *match) {
    if (entry.isString()) texts.append(entry.toString());
  }
  return texts;
}

QString streamKeyList(const QStringList& keys) {
  if (keys.isEmpty()) return QStringLiteral("[]");
  return QStringLiteral("[\"") + keys.join(QStringLiteral("\", \"")) + QStringLiteral("\"]");
}

}  // namespace

// ---- Progress and thinking --------------------------------------------------------------------

void StreamApplier::applyStatus(StreamEventTarget& target, const QJsonObject& event) {
  const QString text = JsonRead::stringOr(event, QStringLiteral("text"));
  const QString toolId = JsonRead::stringOr(event, QStringLiteral("tool_id"));
  if (!toolId.isEmpty() && !text.isEmpty()) {
    updateToolProgress(target, toolId, text);
  } else if (target.found() && !text.isEmpty() && target.message().isStreaming) {
    target.message().liveStatus = text;
  }
}

void StreamApplier::updateToolProgress(StreamEventTarget& target, const QString& toolId,
                                       const QString& text) {
  const std::optional<qsizetype> index = StreamLookup::runningToolCallIndex(target.steps, toolId);
  if (!index) return;
  target.steps[*index].progressText = text;
  streamReplaceToolStep(target.assembly, toolId, target.steps.at(*index));
  showStreamSteps(target);
  showStreamBlocks(target);
}

void StreamApplier::applyThinking(StreamEventTarget& target, const QJsonObject& event) {
  const QString content = JsonRead::stringOr(event, QStringLiteral("content"));
  StreamAppend::thinkingStep(target.steps, content, core_.clock.nowDateTime());
  if (!target.found()) return;
  showStreamSteps(target);
  // Straight into the blocks: held tool cards stay held.
  StreamAppend::thinking(target.assembly.contentBlocks, content);
  showStreamBlocks(target);
}

// ---- Tool calls -------------------------------------------------------------------------------

void StreamApplier::applyToolCallStart(StreamEventTarget& target, const QJsonObject& event) {
  ThinkingStep step = streamToolStep(event, core_.clock.nowDateTime());
  step.toolInput = QJsonObject();
  step.etaSeconds.reset();
  logStreamEvent(streamToolLine(QStringLiteral("🔧 tool_call_start "), step));
  addToolStep(target, step);
}

void StreamApplier::applyToolCall(StreamEventTarget& target, const QJsonObject& event) {
  const ThinkingStep step = streamToolStep(event, core_.clock.nowDateTime());
  logStreamEvent(streamToolLine(QStringLiteral("🔧 tool_call "), step));
  const QString toolId = step.toolId.value_or(QString());
  const std::optional<qsizetype> running =
      toolId.isEmpty() ? std::nullopt : StreamLookup::runningToolCallIndex(target.steps, toolId);
  if (running) {
    mergeToolCall(target, *running, step);
  } else {
    addToolStep(target, step);
  }
}

void StreamApplier::addToolStep(StreamEventTarget& target, const ThinkingStep& step) {
  target.steps.append(step);
  placeToolCard(ContentBlock::makeTool(step), target);
}

// A full frame upgrades the running step of the same id in place: one card, the start time
// and progress kept.
void StreamApplier::mergeToolCall(StreamEventTarget& target, qsizetype stepIndex,
                                  ThinkingStep replacement) {
  const ThinkingStep& old = target.steps.at(stepIndex);
  replacement.timestamp = old.timestamp;
  replacement.progressText = old.progressText;
  if (!replacement.etaSeconds) replacement.etaSeconds = old.etaSeconds;
  if (old.toolInput && !old.toolInput->isEmpty()) {
    logStreamEvent(
        streamToolLine(QStringLiteral("⚠️ tool_call 同 id 重复帧 "), replacement) +
        QStringLiteral("，原地合并不另起卡"));
  }
  target.steps[stepIndex] = replacement;
  streamReplaceToolStep(target.assembly, replacement.toolId.value_or(QString()), replacement);
  showStreamSteps(target);
  showStreamBlocks(target);
}

void StreamApplier::applyToolResult(StreamEventTarget& target, const QJsonObject& event) {
  core_.clock.after(std::chrono::milliseconds(0),
                    [this] { Q_EMIT engine_.filesMayHaveChanged(engine_.currentSessionId()); });
  const ToolResultText result =
      ToolResultText::cap(JsonRead::stringOr(event, QStringLiteral("content")));
  if (result.truncated) {
    logStreamEvent(QStringLiteral("⚠️ tool_result 截断: %1 → %2 chars (%3 KB)")
                       .arg(result.originalCharacters)
                       .arg(ChatEngineTimings::toolResultCharLimit)
                       .arg(result.originalKB));
  }
  const QString toolUseId = JsonRead::stringOr(event, QStringLiteral("tool_use_id"));
  const QString summary = JsonRead::stringOr(event, QStringLiteral("display_summary")).trimmed();
  logStreamEvent(QStringLiteral("tool_result id=") + toolUseId.left(10) +
                 QStringLiteral(" summary=") +
                 (summary.isEmpty() ? QStringLiteral("无(回落本地模板)")
                                    : QStringLiteral("「") + summary + QStringLiteral("」")));
  if (const auto index = StreamLookup::toolCallIndexForResult(target.steps, toolUseId)) {
    ThinkingStep& step = target.steps[*index];
    step.finish(StepStatus::completed, true, core_.clock.nowDateTime());
    step.toolResult = result.text;
    if (!summary.isEmpty()) step.displaySummary = summary;
    // A call this machine ran shows what came of it here, not the service's echo.
    const auto local = target.assembly.localOutcomes.constFind(step.id);
    if (local != target.assembly.localOutcomes.cend())
      local->applyTo(step, core_.clock.nowDateTime());
    // The card of the step found: with an empty id that is the last tool step's card.
    streamReplaceToolStep(target.assembly, step.toolId.value_or(toolUseId), step);
  }
  showStreamSteps(target);
  showStreamBlocks(target);
}

// The call's step is the earliest running tool step with the same input that has no outcome
// yet: the tool call frame and the pushed call carry no shared id, and the service holds the
// step open until it has the app's answer.
void StreamApplier::applyLocalToolOutcome(StreamEventTarget& target, const QJsonObject& input,
                                          const LocalToolOutcome& outcome) {
  QString stepId;
  for (ThinkingStep& step : target.steps) {
    if (step.type != ThinkingStepType::toolCall || step.status != StepStatus::running ||
        step.toolInput.value_or(QJsonObject()) != input ||
        target.assembly.localOutcomes.contains(step.id))
      continue;
    target.assembly.localOutcomes.insert(step.id, outcome);
    outcome.applyTo(step, core_.clock.nowDateTime());
    streamReplaceToolStep(target.assembly, step.toolId.value_or(QString()), step);
    stepId = step.id;
    break;
  }
  // The held changes wait for the user's decision even when the call's step is not found: the
  // card then closes the reply. One card per store, however often the reply reaches the round.
  if (outcome.heldChanges && !streamHoldsHeldCard(target, outcome.heldChanges->id)) {
    ContentBlock card = ContentBlock::makeHeldChanges(*outcome.heldChanges);
    card.cardSessionId = target.sessionId;
    card.cardMessageId = target.msgId;
    streamPlaceHeldCard(target.assembly, stepId, std::move(card));
    logStreamEvent(QStringLiteral("🛡️ held changes card store=") +
                   outcome.heldChanges->id.left(8) + QStringLiteral(" changes=") +
                   QString::number(outcome.heldChanges->changes.size()));
  } else if (stepId.isEmpty()) {
    return;
  }
  showStreamSteps(target);
  showStreamBlocks(target);
}

// ---- Cards and panels -------------------------------------------------------------------------

void StreamApplier::applyConfirmAction(StreamEventTarget& target, const QJsonObject& event) {
  const std::optional<ConfirmActionData> card =
      ConfirmActionEvent::read(event, core_.clock.nowDateTime());
  if (!card) {
    logStreamEvent(QStringLiteral("⚠️ confirm_action 缺少 handle_id，忽略"));
    return;
  }
  logStreamEvent(QStringLiteral("🪪 confirm_action handle=") + card->handleId.left(8) +
                 QStringLiteral(" out=") + card->service + QLatin1Char('/') + card->subcommand +
                 QStringLiteral(" highRisk=") + streamFlag(card->highRisk));
  core_.cards.noteCardMessage(target.msgId);
  // Held tool cards come first, so the card follows them.
  flushPendingCards(target);
  ContentBlock block = ContentBlock::makeConfirmAction(*card);
  block.cardSessionId = target.sessionId;
  block.cardMessageId = target.msgId;
  target.assembly.contentBlocks.append(std::move(block));
  showStreamBlocks(target);
}

void StreamApplier::applyParamPanel(StreamEventTarget& target, const QJsonObject& event) {
  const std::optional<ParamPanelPush> panel = ParamPanelPush::init(event);
  if (!panel) {
    logStreamEvent(
        QStringLiteral("⚠️ param_panel 缺 skill，忽略（已回落文字追问）"));
    return;
  }
  logStreamEvent(QStringLiteral("🧾 param_panel skill=") + panel->skill +
                 QStringLiteral(" 预填=") + streamKeyList(panel->prefilled.keys()));
  engine_.appState()->showParamPanel(*panel, target.sessionId);
}

void StreamApplier::applyActionCard(StreamEventTarget& target, const QJsonObject& event) {
  const std::optional<ActionCardData> card =
      ActionCardData::parse(event, core_.clock.nowDateTime());
  if (!card) {
    logStreamEvent(QStringLiteral("⚠️ action_card 无有效 actions，忽略"));
    return;
  }
  logStreamEvent(QStringLiteral("🃏 action_card sid=%1 layout=%2 source=%3 actions=%4 repropose=%5")
                     .arg(target.sessionId.left(8), card->layout, card->source)
                     .arg(card->actions.size())
                     .arg(streamFlag(card->repropose)));
  WebSocketChatService::ActionCards cards = engine_.pendingActionCards();
  cards.insert(target.sessionId, *card);
  core_.shown.setPendingActionCards(cards);
  if (ActionCardData::hasConfirmButton(card->actions)) core_.cards.noteCardMessage(target.msgId);
}

// ---- Images -----------------------------------------------------------------------------------

void StreamApplier::applyImage(StreamEventTarget& target, const QJsonObject& event) {
  const QString encoded = JsonRead::stringOr(event, QStringLiteral("image_data"));
  if (encoded.isEmpty() || !target.found()) return;
  const auto decoded =
      QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return;
  const MessageAttachment::Source source{
      .data = decoded.decoded,
      .mimeType =
          JsonRead::stringOr(event, QStringLiteral("media_type"), QStringLiteral("image/png")),
      .ossUrl = JsonRead::string(event, QStringLiteral("oss_url")),
      .rowAnchor = streamRowAnchor(event),
  };
  // Shrinking an oversized image takes several encodings: it is done off the main thread and
  // the image joins the message once ready, unless the message is gone by then or the identity
  // that received it has left.
  const qsizetype size = source.data.size();
  MessageAttachment::makeInBackground(
      source, &engine_,
      [this, size, msgId = target.msgId, sessionId = target.sessionId,
       owner = core_.work.workOwner()](MessageAttachment image) {
        if (!core_.work.ownsWork(owner) || !appendStreamImage(image, msgId, sessionId)) return;
        logStreamEvent(QStringLiteral("🖼 image received mimeType=%1 size=%2")
                           .arg(image.image.mimeType)
                           .arg(size));
      });
}

bool StreamApplier::appendStreamImage(const MessageAttachment& image, const QString& msgId,
                                      const QString& sessionId) {
  const bool shown = engine_.currentSessionId() == sessionId;
  Messages list = shown ? engine_.messages() : core_.caches.cachedMessages(sessionId);
  const std::optional<qsizetype> index = StreamLookup::messageIndex(list, msgId);
  if (!index) return false;
  list[*index].images.append(image);
  if (shown) {
    core_.shown.setMessages(list);
  } else {
    core_.caches.keepCachedMessages(sessionId, list);
  }
  // The reply ended before the image was ready: its "done" or "error" wrote the session's file
  // without it, so the file is written again.
  if (!list.at(*index).isStreaming) core_.files.writeSessionMessagesFile(list, sessionId);
  return true;
}

// ---- Session figures --------------------------------------------------------------------------

void StreamApplier::applyContextWarning(StreamEventTarget& target, const QJsonObject& event) {
  if (!target.isCurrent) return;
  core_.shown.setContextWarning(JsonRead::stringOr(
      event, QStringLiteral("content"), QStringLiteral("对话历史较长，建议开启新会话。")));
}

void StreamApplier::applyUsage(StreamEventTarget& target, const QJsonObject& event) {
  if (!target.isCurrent) return;
  const auto figure = [&](const char* key) {
    return JsonRead::integer(event, QLatin1String(key)).value_or(0);
  };
  const qint64 in = figure("input_tokens");
  const qint64 out = figure("output_tokens");
  const qint64 cacheRead = figure("cache_read_tokens");
  const qint64 cacheCreate = figure("cache_creation_tokens");
  core_.shown.setSessionInputTokens(engine_.sessionInputTokens() +
                                    int(in + cacheRead + cacheCreate));
  core_.shown.setSessionOutputTokens(engine_.sessionOutputTokens() + int(out));
  logStreamEvent(
      QStringLiteral("📊 usage: in=%1 cache_read=%2 cache_create=%3 out=%4 → total in=%5 out=%6")
          .arg(in)
          .arg(cacheRead)
          .arg(cacheCreate)
          .arg(out)
          .arg(engine_.sessionInputTokens())
          .arg(engine_.sessionOutputTokens()));
}

void StreamApplier::applyModelFallback(StreamEventTarget& target, const QJsonObject& event) {
  const QString message = JsonRead::stringOr(event, QStringLiteral("message"),
                                             QStringLiteral("原模型已不可用，已切回默认模型"));
  const QString invalid = JsonRead::stringOr(event, QStringLiteral("invalid_model"));
  logStreamEvent(QStringLiteral("⚠️ model_fallback session=") + target.sessionId.left(8) +
                 QStringLiteral(" invalid=") + invalid);
  engine_.sessions()->forgetSessionModel(target.sessionId);
  engine_.appState()->warn(message, ChatEngineTimings::modelFallbackWarningDuration);
}

// ---- The end of a reply -----------------------------------------------------------------------

void StreamApplier::applyDone(StreamEventTarget& target, const QJsonObject& event) {
  const qsizetype textLength = target.found() ? StreamCharacters::count(target.message().text) : 0;
  logStreamEvent(QStringLiteral("✅ done msgId=%1 textLen=%2 fg=%3")
                     .arg(target.msgId.left(8))
                     .arg(textLength)
                     .arg(streamFlag(target.isCurrent)));
  releaseBufferedText(target);
  flushPendingCards(target);
  if (target.found()) closeDoneMessage(target, event);
  const auto firstUser = std::find_if(
      target.messages.cbegin(), target.messages.cend(),
      [](const ChatMessage& message) { return message.role == ChatMessage::Role::user; });
  if (firstUser != target.messages.cend() && !firstUser->text.isEmpty())
    engine_.sessions()->refreshPlaceholderTitle(target.sessionId, firstUser->text);
  engine_.appState()->refreshTodayUsage();
}

// Text still in the sentence buffer joins the blocks; the buffer empties either way.
void StreamApplier::releaseBufferedText(StreamEventTarget& target) {
  StreamAssembly& assembly = target.assembly;
  if (target.found() && !assembly.sentenceBuffer.isEmpty()) {
    StreamAppend::text(assembly.contentBlocks, assembly.sentenceBuffer);
    showStreamBlocks(target);
  }
  assembly.sentenceBuffer.clear();
}

void StreamApplier::closeDoneMessage(StreamEventTarget& target, const QJsonObject& event) {
  const QDateTime now = core_.clock.nowDateTime();
  ChatMessage& message = target.message();
  message.isStreaming = false;
  if (message.text.isEmpty()) message.text = QStringLiteral("服务无响应，请稍后重试");
  ThinkingStep::finishAllRunning(target.steps, StepStatus::completed, true, now);
  ContentBlock::finishRunningToolSteps(target.assembly.contentBlocks, StepStatus::completed, true,
                                       now);
  if (!target.steps.isEmpty()) {
    message.thinkingSteps = target.steps;
    core_.files.saveThinkingSteps(target.steps, target.msgId, target.sessionId);
  }
  if (!target.assembly.contentBlocks.isEmpty())
    message.contentBlocks = target.assembly.contentBlocks;
  message.finishAllRunningSteps(StepStatus::completed, true, now);
  message.failure.reset();
  message.stampElapsed(core_.clock.monotonicMSecs(), now);
  if (std::optional<QString> model = engine_.sessions()->creditedModel(target.sessionId))
    message.model = std::move(*model);
  const QString serverMsgId = JsonRead::stringOr(event, QStringLiteral("msg_id"));
  if (!serverMsgId.isEmpty()) message.serverMsgId = serverMsgId;
  if (message.role == ChatMessage::Role::assistant && !message.text.isEmpty())
    Q_EMIT engine_.assistantReplyFinished(target.msgId, message.text);
  if (const auto snapshot = core_.snapshots.takeTaskSnapshot(target.msgId))
    rounds_.finalizeProjectSnapshot(*snapshot, target.msgId, false);
}

void StreamApplier::applyError(StreamEventTarget& target, const QJsonObject& event) {
  const QString text =
      JsonRead::stringOr(event, QStringLiteral("content"), QStringLiteral("处理失败"));
  logStreamEvent(QStringLiteral("❌ error msgId=") + target.msgId.left(8) +
                 QStringLiteral(" content=") + text.left(60));
  // The words not yet released are dropped with the failed reply.
  target.assembly.sentenceBuffer.clear();
  flushPendingCards(target);
  const QDateTime now = core_.clock.nowDateTime();
  if (target.found() && target.message().isStreaming) {
    target.message().text = text;
    target.message().finishRunningSteps(StepStatus::failed, now);
  }
  if (!rounds_.hasOtherRound(target.sessionId, target.msgId)) {
    StreamAssembly& assembly = target.assembly;
    ContentBlock::finishRunningToolSteps(assembly.contentBlocks, StepStatus::failed, true, now);
    ContentBlock::finishRunningToolSteps(assembly.pendingInlineCards, StepStatus::failed, true,
                                         now);
    ThinkingStep::finishAllRunning(target.steps, StepStatus::failed, true, now);
  }
  // A failed turn shows no file-change card.
  core_.snapshots.discardTaskSnapshotInBackground(target.msgId);
}

// ---- Local tool calls -------------------------------------------------------------------------

void StreamApplier::showLocalToolOutcome(const ToolInvokeFrame& call, const QString& reply) {
  const QString sessionId = ActionScope::trimBlanks(call.sessionId);
  // A scheduled task's call has no round on screen.
  const std::optional<QString> liveMsgId = rounds_.liveMessageId(sessionId);
  if (!liveMsgId) return;
  const LocalToolOutcome outcome = LocalToolOutcome::fromReply(reply);
  const bool shown = engine_.currentSessionId() == sessionId;
  Messages list = shown ? engine_.messages() : core_.caches.cachedMessages(sessionId);
  Steps steps = shown ? engine_.currentThinkingSteps() : core_.caches.backgroundSteps(sessionId);
  StreamEventTarget target = streamTarget(*liveMsgId, sessionId, shown, list, steps);
  publishBeforeEvent(target);
  applyLocalToolOutcome(target, call.toolInput, outcome);
  if (shown) {
    core_.shown.setMessages(list);
    core_.shown.setCurrentThinkingSteps(steps);
  } else {
    core_.caches.keepCachedMessages(sessionId, list);
    core_.caches.keepBackgroundSteps(sessionId, steps);
  }
}
