#include "chat/engine/StepStatus.h"

#include "chat/engine/EnumRawText.h"

namespace {

constexpr EnumRawText::Table<StepStatus, 3> kStepStatusTexts = {{
    {StepStatus::running, "running"},
    {StepStatus::completed, "completed"},
    {StepStatus::failed, "failed"},
}};

}  // namespace

namespace StepStatusText {

QString raw(StepStatus status) {
  return EnumRawText::raw(kStepStatusTexts, status);
}

std::optional<StepStatus> fromRaw(const QString& raw) {
  return EnumRawText::fromRaw(kStepStatusTexts, raw);
}

}  // namespace StepStatusText
