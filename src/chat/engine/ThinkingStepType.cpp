#include "chat/engine/ThinkingStepType.h"

#include "chat/engine/EnumRawText.h"

namespace {

constexpr EnumRawText::Table<ThinkingStepType, 3> kThinkingStepTypeTexts = {{
    {ThinkingStepType::thinking, "thinking"},
    {ThinkingStepType::toolCall, "tool_call"},
    {ThinkingStepType::toolResult, "tool_result"},
}};

}  // namespace

namespace ThinkingStepTypeText {

QString raw(ThinkingStepType type) {
  return EnumRawText::raw(kThinkingStepTypeTexts, type);
}

std::optional<ThinkingStepType> fromRaw(const QString& raw) {
  return EnumRawText::fromRaw(kThinkingStepTypeTexts, raw);
}

}  // namespace ThinkingStepTypeText
