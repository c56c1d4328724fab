#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

struct ThinkingStep;

// The stored form of a thinking step, one JSON object with camel-case keys. Unset optional
// fields are left out; the live progress line and the run-time estimate are not kept.
struct ThinkingStepRecord {
  QString id;
  QString type;
  QString content;
  std::optional<QString> toolId;
  std::optional<QString> toolName;
  std::optional<QString> toolInputJSON;  // the input object as compact JSON text
  std::optional<QString> toolResult;
  QString status;
  double timestamp = 0;  // seconds since 1970 UTC, with fraction
  std::optional<double> durationSeconds;
  std::optional<QString> displaySummary;

  static ThinkingStepRecord fromStep(const ThinkingStep& step);

  // None when "id", "type", "content" or "status" is not a string or "timestamp" is not a
  // number; an optional key of another type reads as unset.
  static std::optional<ThinkingStepRecord> fromJson(const QJsonObject& json);
  QJsonObject toJson() const;

  friend bool operator==(const ThinkingStepRecord&, const ThinkingStepRecord&) = default;
};
