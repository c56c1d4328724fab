#include "chat/engine/StepStatus.h"

namespace StepStatusText {

QString raw(StepStatus status) {
  switch (status) {
    case StepStatus::running:
      return QStringLiteral("running");
    case StepStatus::completed:
      return QStringLiteral("completed");
    case StepStatus::failed:
      return QStringLiteral("failed");
  }
  return {};
}

std::optional<StepStatus> fromRaw(const QString& raw) {
  for (const StepStatus status : {StepStatus::running, StepStatus::completed, StepStatus::failed}) {
    if (StepStatusText::raw(status) == raw) return status;
  }
  return std::nullopt;
}

}  // namespace StepStatusText
