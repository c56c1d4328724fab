#pragma once

#include "core/EnumRawText.h"

// The kind of a thinking step; stored as its raw text.
enum class ThinkingStepType { thinking, toolCall, toolResult };

inline constexpr EnumRawText::Table<ThinkingStepType, 3> thinkingStepTypeTexts = {{
    {ThinkingStepType::thinking, "thinking"},
    {ThinkingStepType::toolCall, "tool_call"},
    {ThinkingStepType::toolResult, "tool_result"},
}};
using ThinkingStepTypeText = EnumRawText::Texts<thinkingStepTypeTexts>;
