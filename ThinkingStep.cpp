#include "chat/engine/ThinkingStep.h"

#include "chat/engine/ThinkingStepRecord.h"

#include <QJsonDocument>
#include <QUuid>

#include <algorithm>

QString ThinkingStep::newId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::optional<ThinkingStep> ThinkingStep::fromRecord(const ThinkingStepRecord& record) {
  const std::optional<ThinkingStepType> type = ThinkingStepTypeText::fromRaw(record.type);
  const std::optional<StepStatus> status = StepStatusText::fromRaw(record.status);
  if (!type || !status) return std::nullopt;
  ThinkingStep step;
  step.type = *type;
  step.status = *status;
  if (record.toolInputJSON) {
    const QJsonDocument input = QJsonDocument::fromJson(record.toolInputJSON->toUtf8());
    if (input.isObject()) step.toolInput = input.object();
  }
  step.timestamp =
      QDateTime::fromMSecsSinceEpoch(qRound64(record.timestamp * 1000.0), QTimeZone::UTC);
  step.content = record.content;
  step.toolId = record.toolId;
  step.toolName = record.toolName;
  step.toolResult = record.toolResult;
  step.durationSeconds = record.durationSeconds;
  step.displaySummary = record.displaySummary;
  return step;
}

void ThinkingStep::finish(StepStatus newStatus, bool fill, const QDateTime& now) {
  status = newStatus;
  if (fill && !durationSeconds) {
    durationSeconds = std::max(0.0, static_cast<double>(timestamp.msecsTo(now)) / 1000.0);
  }
}

int ThinkingStep::finishAllRunning(QList<ThinkingStep>& steps, StepStatus newStatus, bool fill,
                                   const QDateTime& now) {
  int changed = 0;
  for (qsizetype i = 0; i < steps.size(); ++i) {
    // Read through a const reference first so that a list without running steps stays shared.
    if (std::as_const(steps)[i].status != StepStatus::running) continue;
    steps[i].finish(newStatus, fill, now);
    ++changed;
  }
  return changed;
}

bool operator==(const ThinkingStep& a, const ThinkingStep& b) {
  return a.id == b.id && a.content == b.content && a.toolResult == b.toolResult &&
         a.status == b.status && a.durationSeconds == b.durationSeconds &&
         a.displaySummary == b.displaySummary && a.progressText == b.progressText;
}
