#include "chat/engine/StreamEventTarget.h"
#include "chat/engine/WebSocketChatService.h"

#include "api/ParamPanelPush.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/ConfirmActionEvent.h"
#include "chat/engine/StreamAppend.h"
#include "chat/engine/StreamCharacters.h"
#include "chat/engine/StreamLookup.h"
#include "chat/engine/ToolResultText.h"
#include "core/JsonRead.h"

#include <algorithm>

// The handlers of the single stream event types, one per type, and the table that picks them.
// Routing, the text intake of "chunk" and the assembly are in WebSocketChatServiceStream.cpp.

WebSocketChatService::StreamEventHandler WebSocketChatService::streamEventHandler(
    const QString& type) {
  struct Entry {
    QLatin1String type;
    StreamEventHandler handler;
  };
  // Looked up for every event of every stream; a short list beats hashing the type.
  static constexpr Entry handlers[] = {
      {QLatin1String("chunk"), &WebSocketChatService::applyChunk},
      {QLatin1String("status"), &WebSocketChatService::applyStatus},
      {QLatin1String("thinking"), &WebSocketChatService::applyThinking},
      {QLatin1String("tool_call_start"), &WebSocketChatService::applyToolCallStart},
      {QLatin1String("tool_call"), &WebSocketChatService::applyToolCall},
      {QLatin1String("tool_result"), &WebSocketChatService::applyToolResult},
      {QLatin1String("confirm_action"), &WebSocketChatService::applyConfirmAction},
      {QLatin1String("param_panel"), &WebSocketChatService::applyParamPanel},
      {QLatin1String("action_card"), &WebSocketChatService::applyActionCard},
      {QLatin1String("image"), &WebSocketChatService::applyImage},
      {QLatin1String("context_warning"), &WebSocketChatService::applyContextWarning},
      {QLatin1String("usage"), &WebSocketChatService::applyUsage},
      {QLatin1String("model_fallback"), &WebSocketChatService::applyModelFallback},
      {QLatin1String("done"), &WebSocketChatService::applyDone},
      {QLatin1String("error"), &WebSocketChatService::applyError},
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

void WebSocketChatService::applyStatus(StreamEventTarget& target, const QJsonObject& event) {
  const QString text = JsonRead::stringOr(event, QStringLiteral("text"));
  const QString toolId = JsonRead::stringOr(event, QStringLiteral("tool_id"));
  if (!toolId.isEmpty() && !text.isEmpty()) {
    updateToolProgress(target, toolId, text);
  } else if (target.found() && !text.isEmpty() && target.message().isStreaming) {
    target.message().liveStatus = text;
  }
}

void WebSocketChatService::updateToolProgress(StreamEventTarget& target, const QString& toolId,
                                              const QString& text) {
  const std::optional<qsizetype> index = StreamLookup::runningToolCallIndex(target.steps, toolId);
  if (!index) return;
  target.steps[*index].progressText = text;
  streamReplaceToolStep(target.assembly, toolId, target.steps.at(*index));
  showStreamSteps(target);
  showStreamBlocks(target);
}

void WebSocketChatService::applyThinking(StreamEventTarget& target, const QJsonObject& event) {
  const QString content = JsonRead::stringOr(event, QStringLiteral("content"));
  StreamAppend::thinkingStep(target.steps, content, nowDateTime());
  if (!target.found()) return;
  showStreamSteps(target);
  // Straight into the blocks: held tool cards stay held.
  StreamAppend::thinking(target.assembly.contentBlocks, content);
  showStreamBlocks(target);
}

// ---- Tool calls -------------------------------------------------------------------------------

void WebSocketChatService::applyToolCallStart(StreamEventTarget& target, const QJsonObject& event) {
  ThinkingStep step = streamToolStep(event, nowDateTime());
  step.toolInput = QJsonObject();
  step.etaSeconds.reset();
  logStreamEvent(streamToolLine(QStringLiteral("🔧 tool_call_start "), step));
  addToolStep(target, step);
}

void WebSocketChatService::applyToolCall(StreamEventTarget& target, const QJsonObject& event) {
  const ThinkingStep step = streamToolStep(event, nowDateTime());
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

void WebSocketChatService::addToolStep(StreamEventTarget& target, const ThinkingStep& step) {
  target.steps.append(step);
  placeToolCard(ContentBlock::makeTool(step), target);
}

// A full frame upgrades the running step of the same id in place: one card, the start time
// and progress kept.
void WebSocketChatService::mergeToolCall(StreamEventTarget& target, qsizetype stepIndex,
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

void WebSocketChatService::applyToolResult(StreamEventTarget& target, const QJsonObject& event) {
  after(std::chrono::milliseconds(0), [this] { Q_EMIT filesMayHaveChanged(currentSessionId()); });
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
    step.finish(StepStatus::completed, true, nowDateTime());
    step.toolResult = result.text;
    if (!summary.isEmpty()) step.displaySummary = summary;
    // A call this machine ran shows what came of it here, not the service's echo.
    const auto local = target.assembly.localOutcomes.constFind(step.id);
    if (local != target.assembly.localOutcomes.cend()) local->applyTo(step, nowDateTime());
    // The card of the step found: with an empty id that is the last tool step's card.
    streamReplaceToolStep(target.assembly, step.toolId.value_or(toolUseId), step);
  }
  showStreamSteps(target);
  showStreamBlocks(target);
}

// The call's step is the earliest running tool step with the same input that has no outcome
// yet: the tool call frame and the pushed call carry no shared id, and the service holds the
// step open until it has the app's answer.
void WebSocketChatService::applyLocalToolOutcome(StreamEventTarget& target,
                                                 const QJsonObject& input,
                                                 const LocalToolOutcome& outcome) {
  for (ThinkingStep& step : target.steps) {
    if (step.type != ThinkingStepType::toolCall || step.status != StepStatus::running ||
        step.toolInput.value_or(QJsonObject()) != input ||
        target.assembly.localOutcomes.contains(step.id))
      continue;
    target.assembly.localOutcomes.insert(step.id, outcome);
    outcome.applyTo(step, nowDateTime());
    streamReplaceToolStep(target.assembly, step.toolId.value_or(QString()), step);
    showStreamSteps(target);
    showStreamBlocks(target);
    return;
  }
}

// ---- Cards and panels -------------------------------------------------------------------------

void WebSocketChatService::applyConfirmAction(StreamEventTarget& target, const QJsonObject& event) {
  const std::optional<ConfirmActionData> card = ConfirmActionEvent::read(event, nowDateTime());
  if (!card) {
    logStreamEvent(QStringLiteral("⚠️ confirm_action 缺少 handle_id，忽略"));
    return;
  }
  logStreamEvent(QStringLiteral("🪪 confirm_action handle=") + card->handleId.left(8) +
                 QStringLiteral(" out=") + card->service + QLatin1Char('/') + card->subcommand +
                 QStringLiteral(" highRisk=") + streamFlag(card->highRisk));
  confirmCards_.noteCardMessage(target.msgId);
  // Held tool cards come first, so the card follows them.
  flushPendingCards(target);
  ContentBlock block = ContentBlock::makeConfirmAction(*card);
  block.cardSessionId = target.sessionId;
  block.cardMessageId = target.msgId;
  target.assembly.contentBlocks.append(std::move(block));
  showStreamBlocks(target);
}

void WebSocketChatService::applyParamPanel(StreamEventTarget& target, const QJsonObject& event) {
  const std::optional<ParamPanelPush> panel = ParamPanelPush::init(event);
  if (!panel) {
    logStreamEvent(
        QStringLiteral("⚠️ param_panel 缺 skill，忽略（已回落文字追问）"));
    return;
  }
  logStreamEvent(QStringLiteral("🧾 param_panel skill=") + panel->skill +
                 QStringLiteral(" 预填=") + streamKeyList(panel->prefilled.keys()));
  appState_->showParamPanel(*panel, target.sessionId);
}

void WebSocketChatService::applyActionCard(StreamEventTarget& target, const QJsonObject& event) {
  const std::optional<ActionCardData> card = ActionCardData::parse(event, nowDateTime());
  if (!card) {
    logStreamEvent(QStringLiteral("⚠️ action_card 无有效 actions，忽略"));
    return;
  }
  logStreamEvent(QStringLiteral("🃏 action_card sid=%1 layout=%2 source=%3 actions=%4 repropose=%5")
                     .arg(target.sessionId.left(8), card->layout, card->source)
                     .arg(card->actions.size())
                     .arg(streamFlag(card->repropose)));
  ActionCards cards = pendingActionCards();
  cards.insert(target.sessionId, *card);
  setPendingActionCards(cards);
  if (ActionCardData::hasConfirmButton(card->actions)) confirmCards_.noteCardMessage(target.msgId);
}

// ---- Images -----------------------------------------------------------------------------------

void WebSocketChatService::applyImage(StreamEventTarget& target, const QJsonObject& event) {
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
      source, this,
      [this, size, msgId = target.msgId, sessionId = target.sessionId,
       owner = workOwner()](MessageAttachment image) {
        if (!ownsWork(owner) || !appendStreamImage(image, msgId, sessionId)) return;
        logStreamEvent(QStringLiteral("🖼 image received mimeType=%1 size=%2")
                           .arg(image.image.mimeType)
                           .arg(size));
      });
}

bool WebSocketChatService::appendStreamImage(const MessageAttachment& image, const QString& msgId,
                                             const QString& sessionId) {
  const bool shown = currentSessionId() == sessionId;
  Messages list = shown ? messages() : caches_.messages().value(sessionId);
  const std::optional<qsizetype> index = StreamLookup::messageIndex(list, msgId);
  if (!index) return false;
  list[*index].images.append(image);
  if (shown) {
    setMessages(list);
  } else {
    caches_.keepMessages(sessionId, list);
  }
  // The reply ended before the image was ready: its "done" or "error" wrote the session's file
  // without it, so the file is written again.
  if (!list.at(*index).isStreaming) writeSessionMessagesFile(list, sessionId);
  return true;
}

// ---- Session figures --------------------------------------------------------------------------

void WebSocketChatService::applyContextWarning(StreamEventTarget& target,
                                               const QJsonObject& event) {
  if (!target.isCurrent) return;
  setContextWarning(JsonRead::stringOr(event, QStringLiteral("content"),
                                       QStringLiteral("对话历史较长，建议开启新会话。")));
}

void WebSocketChatService::applyUsage(StreamEventTarget& target, const QJsonObject& event) {
  if (!target.isCurrent) return;
  const auto figure = [&](const char* key) {
    return JsonRead::integer(event, QLatin1String(key)).value_or(0);
  };
  const qint64 in = figure("input_tokens");
  const qint64 out = figure("output_tokens");
  const qint64 cacheRead = figure("cache_read_tokens");
  const qint64 cacheCreate = figure("cache_creation_tokens");
  setSessionInputTokens(sessionInputTokens() + int(in + cacheRead + cacheCreate));
  setSessionOutputTokens(sessionOutputTokens() + int(out));
  logStreamEvent(
      QStringLiteral("📊 usage: in=%1 cache_read=%2 cache_create=%3 out=%4 → total in=%5 out=%6")
          .arg(in)
          .arg(cacheRead)
          .arg(cacheCreate)
          .arg(out)
          .arg(sessionInputTokens())
          .arg(sessionOutputTokens()));
}

void WebSocketChatService::applyModelFallback(StreamEventTarget& target, const QJsonObject& event) {
  const QString message = JsonRead::stringOr(event, QStringLiteral("message"),
                                             QStringLiteral("原模型已不可用，已切回默认模型"));
  const QString invalid = JsonRead::stringOr(event, QStringLiteral("invalid_model"));
  logStreamEvent(QStringLiteral("⚠️ model_fallback session=") + target.sessionId.left(8) +
                 QStringLiteral(" invalid=") + invalid);
  sessions_->forgetSessionModel(target.sessionId);
  appState_->warn(message, ChatEngineTimings::modelFallbackWarningDuration);
}

// ---- The end of a reply -----------------------------------------------------------------------

void WebSocketChatService::applyDone(StreamEventTarget& target, const QJsonObject& event) {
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
    sessions_->refreshPlaceholderTitle(target.sessionId, firstUser->text);
  appState_->refreshTodayUsage();
}

// Text still in the sentence buffer joins the blocks; the buffer empties either way.
void WebSocketChatService::releaseBufferedText(StreamEventTarget& target) {
  StreamAssembly& assembly = target.assembly;
  if (target.found() && !assembly.sentenceBuffer.isEmpty()) {
    StreamAppend::text(assembly.contentBlocks, assembly.sentenceBuffer);
    showStreamBlocks(target);
  }
  assembly.sentenceBuffer.clear();
}

void WebSocketChatService::closeDoneMessage(StreamEventTarget& target, const QJsonObject& event) {
  const QDateTime now = nowDateTime();
  ChatMessage& message = target.message();
  message.isStreaming = false;
  if (message.text.isEmpty()) message.text = QStringLiteral("服务无响应，请稍后重试");
  ThinkingStep::finishAllRunning(target.steps, StepStatus::completed, true, now);
  ContentBlock::finishRunningToolSteps(target.assembly.contentBlocks, StepStatus::completed, true,
                                       now);
  if (!target.steps.isEmpty()) {
    message.thinkingSteps = target.steps;
    saveThinkingSteps(target.steps, target.msgId, target.sessionId);
  }
  if (!target.assembly.contentBlocks.isEmpty())
    message.contentBlocks = target.assembly.contentBlocks;
  message.finishAllRunningSteps(StepStatus::completed, true, now);
  message.elapsedSeconds = std::max(0.0, double(message.timestamp.msecsTo(now)) / 1000.0);
  if (std::optional<QString> model = sessions_->creditedModel(target.sessionId))
    message.model = std::move(*model);
  const QString serverMsgId = JsonRead::stringOr(event, QStringLiteral("msg_id"));
  if (!serverMsgId.isEmpty()) message.serverMsgId = serverMsgId;
  if (message.role == ChatMessage::Role::assistant && !message.text.isEmpty())
    Q_EMIT assistantReplyFinished(target.msgId, message.text);
  if (const auto snapshot = takeTaskSnapshot(target.msgId))
    finalizeProjectSnapshot(*snapshot, target.msgId, false);
}

void WebSocketChatService::applyError(StreamEventTarget& target, const QJsonObject& event) {
  const QString text =
      JsonRead::stringOr(event, QStringLiteral("content"), QStringLiteral("处理失败"));
  logStreamEvent(QStringLiteral("❌ error msgId=") + target.msgId.left(8) +
                 QStringLiteral(" content=") + text.left(60));
  // The words not yet released are dropped with the failed reply.
  target.assembly.sentenceBuffer.clear();
  flushPendingCards(target);
  const QDateTime now = nowDateTime();
  if (target.found() && target.message().isStreaming) {
    target.message().text = text;
    target.message().finishRunningSteps(StepStatus::failed, now);
  }
  const auto stream = rounds_.streams().constFind(target.sessionId);
  if (stream == rounds_.streams().cend() || stream->msgId == target.msgId) {
    StreamAssembly& assembly = target.assembly;
    ContentBlock::finishRunningToolSteps(assembly.contentBlocks, StepStatus::failed, true, now);
    ContentBlock::finishRunningToolSteps(assembly.pendingInlineCards, StepStatus::failed, true,
                                         now);
    ThinkingStep::finishAllRunning(target.steps, StepStatus::failed, true, now);
  }
  // A failed turn shows no file-change card.
  discardTaskSnapshotInBackground(target.msgId);
}
