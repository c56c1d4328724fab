#include "chat/engine/ThinkingStepRecord.h"

#include "chat/engine/ThinkingStep.h"
#include "core/JsonRead.h"

#include <QJsonDocument>

ThinkingStepRecord ThinkingStepRecord::fromStep(const ThinkingStep& step) {
  ThinkingStepRecord record;
  record.id = step.id;
  record.type = ThinkingStepTypeText::raw(step.type);
  record.content = step.content;
  record.toolId = step.toolId;
  record.toolName = step.toolName;
  if (step.toolInput) {
    record.toolInputJSON =
        QString::fromUtf8(QJsonDocument(*step.toolInput).toJson(QJsonDocument::Compact));
  }
  record.toolResult = step.toolResult;
  record.status = StepStatusText::raw(step.status);
  record.timestamp = static_cast<double>(step.timestamp.toMSecsSinceEpoch()) / 1000.0;
  record.durationSeconds = step.durationSeconds;
  record.displaySummary = step.displaySummary;
  return record;
}

std::optional<ThinkingStepRecord> ThinkingStepRecord::fromJson(const QJsonObject& json) {
  const std::optional<QString> id = JsonRead::string(json, QStringLiteral("id"));
  const std::optional<QString> type = JsonRead::string(json, QStringLiteral("type"));
  const std::optional<QString> content = JsonRead::string(json, QStringLiteral("content"));
  const std::optional<QString> status = JsonRead::string(json, QStringLiteral("status"));
  const std::optional<double> timestamp = JsonRead::number(json, QStringLiteral("timestamp"));
  if (!id || !type || !content || !status || !timestamp) return std::nullopt;
  ThinkingStepRecord record;
  record.id = *id;
  record.type = *type;
  record.content = *content;
  record.toolId = JsonRead::string(json, QStringLiteral("toolId"));
  record.toolName = JsonRead::string(json, QStringLiteral("toolName"));
  record.toolInputJSON = JsonRead::string(json, QStringLiteral("toolInputJSON"));
  record.toolResult = JsonRead::string(json, QStringLiteral("toolResult"));
  record.status = *status;
  record.timestamp = *timestamp;
  record.durationSeconds = JsonRead::number(json, QStringLiteral("durationSeconds"));
  record.displaySummary = JsonRead::string(json, QStringLiteral("displaySummary"));
  return record;
}

QJsonObject ThinkingStepRecord::toJson() const {
  QJsonObject json{{QStringLiteral("id"), id},
                   {QStringLiteral("type"), type},
                   {QStringLiteral("content"), content},
                   {QStringLiteral("status"), status},
                   {QStringLiteral("timestamp"), timestamp}};
  const auto putText = [&json](const QString& key, const std::optional<QString>& value) {
    if (value) json.insert(key, *value);
  };
  putText(QStringLiteral("toolId"), toolId);
  putText(QStringLiteral("toolName"), toolName);
  putText(QStringLiteral("toolInputJSON"), toolInputJSON);
  putText(QStringLiteral("toolResult"), toolResult);
  if (durationSeconds) json.insert(QStringLiteral("durationSeconds"), *durationSeconds);
  putText(QStringLiteral("displaySummary"), displaySummary);
  return json;
}
