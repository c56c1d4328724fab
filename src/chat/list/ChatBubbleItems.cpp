#include "chat/list/ChatBubbleItems.h"

#include "chat/ui/ChatTableImages.h"

#include <algorithm>

namespace ChatBubbleItems {

QList<ChatRenderItem> renderItems(const ChatMessage& message) {
  QList<ChatRenderItem> items;
  QList<ContentBlock> pending;
  const auto settle = [&](const QList<ContentBlock>& blocks) {
    return message.isStreaming ? blocks : ContentBlock::settledForDisplay(blocks);
  };
  const auto closeRun = [&] {
    if (pending.isEmpty()) return;
    items.append({.kind = ChatRenderItem::Kind::activity,
                  .id = pending.constFirst().id,
                  .blocks = settle(pending)});
    pending.clear();
  };
  const QList<ContentBlock>& blocks = message.contentBlocks;
  for (qsizetype i = 0; i < blocks.size(); ++i) {
    const ContentBlock& block = blocks[i];
    switch (block.type) {
      case ContentBlockType::thinking:
      case ContentBlockType::tool:
        pending.append(block);
        break;
      case ContentBlockType::text:
        closeRun();
        items.append({.kind = ChatRenderItem::Kind::text,
                      .id = block.id,
                      .blocks = {block},
                      .isLast = i == blocks.size() - 1});
        break;
      case ContentBlockType::confirmAction:
        closeRun();
        if (block.confirmAction)
          items.append({.kind = ChatRenderItem::Kind::confirm, .id = block.id, .blocks = {block}});
        break;
      case ContentBlockType::fileChange:
        closeRun();
        if (block.fileChange)
          items.append(
              {.kind = ChatRenderItem::Kind::fileChange, .id = block.id, .blocks = {block}});
        break;
      case ContentBlockType::heldChanges:
        closeRun();
        if (block.heldChanges)
          items.append(
              {.kind = ChatRenderItem::Kind::heldChanges, .id = block.id, .blocks = {block}});
        break;
    }
  }
  if (!pending.isEmpty()) {
    items.append({.kind = ChatRenderItem::Kind::activity,
                  .id = pending.constFirst().id,
                  .blocks = settle(pending),
                  .isLive = message.isStreaming});
  }
  return items;
}

ChatTablePlacement tablePlacement(const ChatMessage& message) {
  ChatTablePlacement placement;
  if (message.isStreaming || message.role != ChatMessage::Role::assistant ||
      std::none_of(message.images.cbegin(), message.images.cend(),
                   [](const MessageAttachment& image) { return image.rowAnchor.has_value(); }))
    return placement;
  QList<const ContentBlock*> textBlocks;
  QStringList texts;
  for (const ContentBlock& block : message.contentBlocks)
    if (block.type == ContentBlockType::text) {
      textBlocks.append(&block);
      texts.append(block.text);
    }
  if (textBlocks.isEmpty()) texts = {message.text};
  const ChatTableImages::Embedded embedded = ChatTableImages::embedImages(texts, message.images);
  if (textBlocks.isEmpty()) {
    if (!embedded.texts.isEmpty()) placement.messageText = embedded.texts.constFirst();
  } else {
    for (qsizetype i = 0; i < textBlocks.size() && i < embedded.texts.size(); ++i)
      if (embedded.texts[i] != textBlocks[i]->text)
        placement.blockTexts.insert(textBlocks[i]->id, embedded.texts[i]);
  }
  placement.placed = embedded.placed;
  return placement;
}

bool hasLiveActivity(const ChatMessage& message) {
  // Only a run at the end of a streaming reply is live.
  if (!message.isStreaming || message.contentBlocks.isEmpty()) return false;
  const ContentBlockType last = message.contentBlocks.constLast().type;
  return last == ContentBlockType::thinking || last == ContentBlockType::tool;
}

namespace {

const ThinkingStep* runningStepOfLast(const ChatMessage& message) {
  if (message.contentBlocks.isEmpty()) return nullptr;
  const ContentBlock& last = message.contentBlocks.constLast();
  if (last.type != ContentBlockType::tool || !last.toolStep) return nullptr;
  return last.toolStep->status == StepStatus::running ? &*last.toolStep : nullptr;
}

}  // namespace

LivePhase livePhase(const ChatMessage& message) {
  if (message.contentBlocks.isEmpty())
    return message.text.isEmpty() ? LivePhase::thinking : LivePhase::writingText;
  const ContentBlock& last = message.contentBlocks.constLast();
  if (last.type == ContentBlockType::text && !last.text.isEmpty()) return LivePhase::writingText;
  if (runningStepOfLast(message)) return LivePhase::runningTool;
  return LivePhase::thinking;
}

QString livePhaseKey(const ChatMessage& message) {
  switch (livePhase(message)) {
    case LivePhase::thinking:
      return QStringLiteral("thinking");
    case LivePhase::writingText:
      return QStringLiteral("text");
    case LivePhase::runningTool: {
      const ThinkingStep* step = runningStepOfLast(message);
      return QStringLiteral("tool:") + step->toolName.value_or(QString()) + QLatin1Char('|') +
             step->progressText.value_or(QString());
    }
  }
  return {};
}

std::optional<QString> liveStatusText(const ChatMessage& message, bool slowHint) {
  const QString slow = QString::fromUtf16(slowText);
  switch (livePhase(message)) {
    case LivePhase::writingText:
      return std::nullopt;
    case LivePhase::runningTool: {
      const ThinkingStep* step = runningStepOfLast(message);
      if (step->progressText && !step->progressText->isEmpty()) return std::nullopt;
      return slowHint ? std::optional(slow) : std::nullopt;
    }
    case LivePhase::thinking:
      if (slowHint) return slow;
      if (message.contentBlocks.isEmpty() && message.liveStatus && !message.liveStatus->isEmpty())
        return *message.liveStatus;
      return QStringLiteral("正在思考…");
  }
  return std::nullopt;
}

QString timestampText(const QDateTime& timestamp, const QDateTime& now) {
  const QDateTime local = timestamp.toLocalTime();
  const QDate today = now.toLocalTime().date();
  if (local.date() == today) return local.toString(QStringLiteral("HH:mm"));
  if (local.date() == today.addDays(-1))
    return QStringLiteral("昨天 ") + local.toString(QStringLiteral("HH:mm"));
  return local.toString(QStringLiteral("M月d日 HH:mm"));
}

namespace {

std::optional<QString> latestOf(const QList<ChatMessage>& messages, ChatMessage::Role role) {
  for (qsizetype i = messages.size() - 1; i >= 0; --i)
    if (messages[i].role == role) return messages[i].id;
  return std::nullopt;
}

}  // namespace

std::optional<QString> latestAssistantMessageId(const QList<ChatMessage>& messages) {
  return latestOf(messages, ChatMessage::Role::assistant);
}

std::optional<QString> latestUserMessageId(const QList<ChatMessage>& messages) {
  return latestOf(messages, ChatMessage::Role::user);
}

}  // namespace ChatBubbleItems
