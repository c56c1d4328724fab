#include "office/blueprints/BlueprintRecords.h"

#include <QJsonArray>

QJsonObject BlueprintSessionSummary::toJson() const {
  return QJsonObject{
      {QStringLiteral("id"), PresentationRecords::uuidText(id)},
      {QStringLiteral("title"), title},
      {QStringLiteral("createdAt"), PresentationRecords::referenceSeconds(createdAt)},
      {QStringLiteral("pageCount"), pageCount},
      {QStringLiteral("messages"), StoredMessage::listToJson(messages)}};
}

std::optional<BlueprintSessionSummary> BlueprintSessionSummary::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const QJsonValue id = object.value(QStringLiteral("id"));
  const QJsonValue title = object.value(QStringLiteral("title"));
  const QJsonValue created = object.value(QStringLiteral("createdAt"));
  const QJsonValue pages = object.value(QStringLiteral("pageCount"));
  const QJsonValue messages = object.value(QStringLiteral("messages"));
  if (!id.isString() || !title.isString() || !created.isDouble() || !pages.isDouble() ||
      !messages.isArray())
    return std::nullopt;
  const double count = pages.toDouble();
  if (count < 0 || count != double(qint64(count))) return std::nullopt;
  const std::optional<QUuid> uuid = PresentationRecords::parseUuid(id.toString());
  if (!uuid) return std::nullopt;
  std::optional<QList<StoredMessage>> stored = StoredMessage::listFromJson(messages.toArray());
  if (!stored) return std::nullopt;
  return BlueprintSessionSummary{
      .id = *uuid,
      .title = title.toString(),
      .createdAt = PresentationRecords::fromReferenceSeconds(created.toDouble()),
      .pageCount = qint64(count),
      .messages = std::move(*stored)};
}
