#pragma once

#include <QString>

#include <optional>

// The state of a thinking step; stored as its raw text.
enum class StepStatus { running, completed, failed };

namespace StepStatusText {
QString raw(StepStatus status);
std::optional<StepStatus> fromRaw(const QString& raw);
}  // namespace StepStatusText
