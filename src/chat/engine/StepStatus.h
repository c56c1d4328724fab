#pragma once

#include "core/EnumRawText.h"

// The state of a thinking step; stored as its raw text.
enum class StepStatus { running, completed, failed };

inline constexpr EnumRawText::Table<StepStatus, 3> stepStatusTexts = {{
    {StepStatus::running, "running"},
    {StepStatus::completed, "completed"},
    {StepStatus::failed, "failed"},
}};
using StepStatusText = EnumRawText::Texts<stepStatusTexts>;
