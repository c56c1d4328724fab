#pragma once

#include "chat/engine/StepStatus.h"
#include "chat/engine/ThinkingStepType.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct ThinkingStepRecord;

// One unit of the agent's visible activity in an assistant message: a piece of reasoning or
// one tool call with its progress and result.
struct ThinkingStep {
  QString id = newId();
  ThinkingStepType type = ThinkingStepType::thinking;
  QString content;
  std::optional<QString> toolId;
  std::optional<QString> toolName;
  std::optional<QJsonObject> toolInput;
  std::optional<QString> toolResult;
  StepStatus status = StepStatus::running;
  QDateTime timestamp = QDateTime::currentDateTimeUtc();
  std::optional<double> durationSeconds;
  std::optional<QString> displaySummary;
  std::optional<QString> progressText;
  std::optional<qint64> etaSeconds;

  // A fresh upper-case hyphenated UUID.
  static QString newId();

  // None when the record's type or status is not one this build knows. The restored step
  // gets a fresh id, so it never collides with a live step of the same turn.
  static std::optional<ThinkingStep> fromRecord(const ThinkingStepRecord& record);

  // Sets the status; with `fill`, also the duration, unless the step already has one.
  void finish(StepStatus newStatus, bool fill, const QDateTime& now);

  // Finishes the running steps of the list; returns how many it changed.
  static int finishAllRunning(QList<ThinkingStep>& steps, StepStatus newStatus, bool fill,
                              const QDateTime& now);

  // Only the fields that change while a step runs are compared: the type, tool identity,
  // input, start and estimate are fixed once the id is, and the input holds arbitrary JSON.
  friend bool operator==(const ThinkingStep& a, const ThinkingStep& b);
};
