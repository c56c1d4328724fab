#include "state/ApiCallRecord.h"

#include "core/JsonRead.h"

#include <QStringList>

std::optional<ApiCallRecord> ApiCallRecord::fromJson(const QJsonObject& json) {
  const auto calledAt = JsonRead::string(json, QStringLiteral("calledAt"));
  if (!calledAt) return std::nullopt;
  ApiCallRecord record;
  record.id = QUuid::createUuid();
  record.calledAt = *calledAt;
  record.category = JsonRead::stringOr(json, QStringLiteral("category"));
  record.modelOrType = JsonRead::stringOr(json, QStringLiteral("modelOrType"));
  record.businessModule = JsonRead::stringOr(json, QStringLiteral("businessModule"));
  record.inputTokens = JsonRead::integer(json, QStringLiteral("inputTokens")).value_or(0);
  record.outputTokens = JsonRead::integer(json, QStringLiteral("outputTokens")).value_or(0);
  record.force = JsonRead::integer(json, QStringLiteral("forceCost")).value_or(0);
  record.cny = JsonRead::lenientNumber(json.value(QStringLiteral("cnyAmount")));
  record.detailLabel = JsonRead::stringOr(json, QStringLiteral("detailLabel"));
  record.typeLabel = JsonRead::stringOr(json, QStringLiteral("typeLabel"));
  return record;
}

QString ApiCallRecord::displayTitle() const {
  for (const QString* label : {&detailLabel, &typeLabel, &modelOrType}) {
    if (!label->isEmpty()) return *label;
  }
  return QStringLiteral("未知");
}

QString ApiCallRecord::displayTime() const {
  const QStringList pieces = calledAt.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (pieces.size() != 2) return calledAt;
  const QStringList date = pieces[0].split(QLatin1Char('-'), Qt::SkipEmptyParts);
  const QStringList time = pieces[1].split(QLatin1Char(':'), Qt::SkipEmptyParts);
  if (date.size() != 3 || time.size() < 2) return calledAt;
  return date[1] + QLatin1Char('-') + date[2] + QLatin1Char(' ') + time[0] + QLatin1Char(':') +
         time[1];
}
