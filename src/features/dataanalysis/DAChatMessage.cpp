#include "features/dataanalysis/DAChatMessage.h"

#include "core/JsonRead.h"

#include <QJsonDocument>

QJsonObject DAChatMessage::toJson() const {
  QJsonArray stepList;
  for (const DAStep& step : steps) stepList.append(step.toJson());
  return QJsonObject{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
                     {QStringLiteral("role"),
                      role == Role::user ? QStringLiteral("user") : QStringLiteral("assistant")},
                     {QStringLiteral("text"), text},
                     {QStringLiteral("steps"), stepList},
                     {QStringLiteral("isLoading"), isLoading}};
}

std::optional<DAChatMessage> DAChatMessage::fromJson(const QJsonObject& object) {
  const auto id = JsonRead::string(object, QStringLiteral("id"));
  const auto role = JsonRead::string(object, QStringLiteral("role"));
  const auto text = JsonRead::string(object, QStringLiteral("text"));
  const auto steps = JsonRead::objectList(object.value(QStringLiteral("steps")));
  const auto loading = JsonRead::boolean(object, QStringLiteral("isLoading"));
  if (!id || !role || !text || !steps || !loading) return std::nullopt;
  if (*role != QLatin1String("user") && *role != QLatin1String("assistant")) return std::nullopt;
  DAChatMessage message;
  message.id = QUuid(*id);
  if (message.id.isNull()) return std::nullopt;
  message.role = *role == QLatin1String("user") ? Role::user : Role::assistant;
  message.text = *text;
  message.isLoading = *loading;
  for (const QJsonObject& entry : *steps) {
    const std::optional<DAStep> step = DAStep::fromJson(entry);
    if (!step) return std::nullopt;
    message.steps.append(*step);
  }
  return message;
}

QByteArray DAChatMessage::encodeList(const QList<DAChatMessage>& messages) {
  QJsonArray list;
  for (const DAChatMessage& message : messages) list.append(message.toJson());
  return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

std::optional<QList<DAChatMessage>> DAChatMessage::decodeList(const QByteArray& bytes) {
  const QJsonDocument document = QJsonDocument::fromJson(bytes);
  if (!document.isArray()) return std::nullopt;
  const auto entries = JsonRead::objectList(document.array());
  if (!entries) return std::nullopt;
  QList<DAChatMessage> messages;
  for (const QJsonObject& entry : *entries) {
    const std::optional<DAChatMessage> message = fromJson(entry);
    if (!message) return std::nullopt;
    messages.append(*message);
  }
  return messages;
}
