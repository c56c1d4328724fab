#include "chat/sessions/ProjectContainer.h"

#include "chat/sessions/ConversationDates.h"
#include "core/JsonRead.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

std::optional<QString> containerNonEmpty(const QJsonObject& object, const QString& key) {
  std::optional<QString> text = JsonRead::string(object, key);
  if (text && text->isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<ProjectContainer> ProjectContainer::fromJson(const QJsonObject& object,
                                                           const QDateTime& now) {
  const std::optional<QString> id = JsonRead::string(object, QStringLiteral("id"));
  if (!id) return std::nullopt;
  ProjectContainer project;
  project.id = *id;
  project.type = JsonRead::stringOr(object, QStringLiteral("type"), QStringLiteral("project"));
  project.name = JsonRead::stringOr(object, QStringLiteral("name"), QStringLiteral("未命名项目"));
  project.folderPath = containerNonEmpty(object, QStringLiteral("folder_path"));
  project.icon = containerNonEmpty(object, QStringLiteral("icon"));
  project.sessionCount = JsonRead::integer(object, QStringLiteral("session_count")).value_or(0);
  project.deviceId = containerNonEmpty(object, QStringLiteral("device_id"));
  project.updatedAt = ConversationDates::parseRowDate(
      JsonRead::stringOr(object, QStringLiteral("updated_at")), now);
  project.createdAt = ConversationDates::parseRowDate(
      JsonRead::stringOr(object, QStringLiteral("created_at")), now);
  return project;
}

QByteArray ProjectContainer::encode() const {
  // QJsonObject sorts its keys; the record writes its own order.
  const auto text = [](const QString& value) {
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
  };
  const auto date = [&text](const QDateTime& value) {
    return text(value.toUTC().toString(Qt::ISODateWithMs));
  };
  QByteArray out = "{\"id\":" + text(id) + ",\"type\":" + text(type) + ",\"name\":" + text(name);
  if (icon) out += ",\"icon\":" + text(*icon);
  if (folderPath) out += ",\"folder_path\":" + text(*folderPath);
  out += ",\"session_count\":" + QByteArray::number(sessionCount);
  if (deviceId) out += ",\"device_id\":" + text(*deviceId);
  out += ",\"updated_at\":" + date(updatedAt) + ",\"created_at\":" + date(createdAt) + "}";
  return out;
}

std::optional<ProjectContainer> ProjectContainer::decode(const QByteArray& json) {
  const QJsonDocument document = QJsonDocument::fromJson(json);
  if (!document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  const auto required = [&object](const char* key) { return object.value(QLatin1String(key)); };
  for (const char* key : {"id", "type", "name", "updated_at", "created_at"})
    if (!required(key).isString()) return std::nullopt;
  const QJsonValue count = required("session_count");
  if (!count.isDouble() || count.toDouble() != double(qint64(count.toDouble())))
    return std::nullopt;
  const auto optionalText = [&object](const char* key) -> std::optional<QString> {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
  };
  ProjectContainer project;
  project.id = required("id").toString();
  project.type = required("type").toString();
  project.name = required("name").toString();
  project.icon = optionalText("icon");
  project.folderPath = optionalText("folder_path");
  project.sessionCount = qint64(count.toDouble());
  project.deviceId = optionalText("device_id");
  project.updatedAt = QDateTime::fromString(required("updated_at").toString(), Qt::ISODateWithMs);
  project.createdAt = QDateTime::fromString(required("created_at").toString(), Qt::ISODateWithMs);
  if (!project.updatedAt.isValid() || !project.createdAt.isValid()) return std::nullopt;
  return project;
}
