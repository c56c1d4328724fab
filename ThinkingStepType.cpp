#include "chat/engine/ThinkingStepType.h"

namespace ThinkingStepTypeText {

QString raw(ThinkingStepType type) {
  switch (type) {
    case ThinkingStepType::thinking:
      return QStringLiteral("thinking");
    case ThinkingStepType::toolCall:
      return QStringLiteral("tool_call");
    case ThinkingStepType::toolResult:
      return QStringLiteral("tool_result");
  }
  return {};
}

std::optional<ThinkingStepType> fromRaw(const QString& raw) {
  for (const ThinkingStepType type :
       {ThinkingStepType::thinking, ThinkingStepType::toolCall, ThinkingStepType::toolResult}) {
    if (ThinkingStepTypeText::raw(type) == raw) return type;
  }
  return std::nullopt;
}

}  // namespace ThinkingStepTypeText
