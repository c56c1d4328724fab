#pragma once

#include <QString>

#include <optional>

// The kind of a thinking step; stored as its raw text.
enum class ThinkingStepType { thinking, toolCall, toolResult };

namespace ThinkingStepTypeText {
QString raw(ThinkingStepType type);
std::optional<ThinkingStepType> fromRaw(const QString& raw);
}  // namespace ThinkingStepTypeText
