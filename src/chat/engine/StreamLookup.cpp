#include "chat/engine/StreamLookup.h"

namespace {

template <typename T, typename Predicate>
std::optional<qsizetype> streamLastIndexWhere(const QList<T>& list, Predicate matches) {
  for (qsizetype i = list.size() - 1; i >= 0; --i) {
    if (matches(list[i])) return i;
  }
  return std::nullopt;
}

bool streamIsToolCall(const ThinkingStep& step) {
  return step.type == ThinkingStepType::toolCall;
}

}  // namespace

namespace StreamLookup {

std::optional<qsizetype> runningToolCallIndex(const QList<ThinkingStep>& steps,
                                              const QString& toolId) {
  return streamLastIndexWhere(steps, [&](const ThinkingStep& step) {
    return streamIsToolCall(step) && step.toolId == toolId && step.status == StepStatus::running;
  });
}

std::optional<qsizetype> toolCallIndexForResult(const QList<ThinkingStep>& steps,
                                                const QString& toolUseId) {
  return streamLastIndexWhere(steps, [&](const ThinkingStep& step) {
    return streamIsToolCall(step) && (toolUseId.isEmpty() || step.toolId == toolUseId);
  });
}

std::optional<qsizetype> toolBlockIndex(const QList<ContentBlock>& blocks, const QString& toolId) {
  return streamLastIndexWhere(blocks, [&](const ContentBlock& block) {
    return block.type == ContentBlockType::tool && block.toolStep &&
           block.toolStep->toolId == toolId;
  });
}

std::optional<qsizetype> lastTextBlock(const QList<ContentBlock>& blocks) {
  return streamLastIndexWhere(
      blocks, [](const ContentBlock& block) { return block.type == ContentBlockType::text; });
}

std::optional<qsizetype> messageIndex(const QList<ChatMessage>& messages, const QString& id) {
  for (qsizetype i = 0; i < messages.size(); ++i) {
    if (messages[i].id == id) return i;
  }
  return std::nullopt;
}

}  // namespace StreamLookup
