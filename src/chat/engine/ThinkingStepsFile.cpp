#include "chat/engine/ThinkingStepsFile.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

void ThinkingStepsFile::setSteps(const QString& messageId, const QList<ThinkingStep>& steps) {
  QList<ThinkingStepRecord> records;
  records.reserve(steps.size());
  for (const ThinkingStep& step : steps) records.append(ThinkingStepRecord::fromStep(step));
  recordsByMessage.insert(messageId, records);
}

std::optional<ThinkingStepsFile> ThinkingStepsFile::fromJson(const QJsonObject& json) {
  ThinkingStepsFile file;
  for (auto entry = json.constBegin(); entry != json.constEnd(); ++entry) {
    if (!entry.value().isArray()) return std::nullopt;
    QList<ThinkingStepRecord> records;
    for (const QJsonValue& value : entry.value().toArray()) {
      if (!value.isObject()) return std::nullopt;
      std::optional<ThinkingStepRecord> record = ThinkingStepRecord::fromJson(value.toObject());
      if (!record) return std::nullopt;
      records.append(std::move(*record));
    }
    file.recordsByMessage.insert(entry.key(), records);
  }
  return file;
}

QJsonObject ThinkingStepsFile::toJson() const {
  QJsonObject json;
  for (auto entry = recordsByMessage.constBegin(); entry != recordsByMessage.constEnd(); ++entry) {
    QJsonArray records;
    for (const ThinkingStepRecord& record : entry.value()) records.append(record.toJson());
    json.insert(entry.key(), records);
  }
  return json;
}

QHash<QString, QList<ThinkingStep>> ThinkingStepsFile::restoredSteps() const {
  QHash<QString, QList<ThinkingStep>> restored;
  for (auto entry = recordsByMessage.constBegin(); entry != recordsByMessage.constEnd(); ++entry) {
    QList<ThinkingStep> steps;
    for (const ThinkingStepRecord& record : entry.value()) {
      std::optional<ThinkingStep> step = ThinkingStep::fromRecord(record);
      if (!step) continue;
      if (step->status == StepStatus::running) step->status = StepStatus::completed;
      steps.append(std::move(*step));
    }
    if (!steps.isEmpty()) restored.insert(entry.key(), steps);
  }
  return restored;
}

std::optional<ThinkingStepsFile> ThinkingStepsFile::read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return fromJson(document.object());
}

bool ThinkingStepsFile::write(const QString& path) const {
  return writeFileAtomically(path, QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}
