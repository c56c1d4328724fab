#include "features/travel/TravelSessionSummary.h"

#include "core/JsonRead.h"

#include <QJsonArray>
#include <QJsonObject>

QJsonObject TravelSessionSummary::toJson() const {
  QJsonArray stored;
  for (const StoredMessage& message : messages) stored.append(message.toJson());
  return QJsonObject{
      {QStringLiteral("id"), PresentationRecords::uuidText(id)},
      {QStringLiteral("title"), title},
      {QStringLiteral("createdAt"), PresentationRecords::referenceSeconds(createdAt)},
      {QStringLiteral("messages"), stored}};
}

std::optional<TravelSessionSummary> TravelSessionSummary::fromJson(const QJsonValue& value) {
  const QJsonObject object = value.toObject();
  const std::optional<QString> idText = JsonRead::string(object, QStringLiteral("id"));
  const std::optional<QString> title = JsonRead::string(object, QStringLiteral("title"));
  const std::optional<double> created = JsonRead::number(object, QStringLiteral("createdAt"));
  const std::optional<QJsonArray> list = JsonRead::array(object, QStringLiteral("messages"));
  if (!value.isObject() || !idText || !title || !created || !list) return std::nullopt;
  const std::optional<QUuid> id = PresentationRecords::parseUuid(*idText);
  if (!id) return std::nullopt;
  TravelSessionSummary summary{
      *id, *title, PresentationRecords::fromReferenceSeconds(*created), {}};
  for (const QJsonValue& element : *list) {
    const std::optional<StoredMessage> message = StoredMessage::fromJson(element);
    if (!message) return std::nullopt;
    summary.messages.append(*message);
  }
  return summary;
}
