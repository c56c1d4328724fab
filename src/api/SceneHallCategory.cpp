#include "api/SceneHallCategory.h"

#include "core/JsonRead.h"
#include "core/JsonRecords.h"

std::optional<SceneHallCategory> SceneHallCategory::fromJson(const QJsonObject& json) {
  const std::optional<QString> key = JsonRead::string(json, QStringLiteral("key"));
  const std::optional<QString> label = JsonRead::string(json, QStringLiteral("label"));
  if (!key || !label) return std::nullopt;
  return SceneHallCategory{*key, *label,
                           JsonRead::integer(json, QStringLiteral("count")).value_or(0),
                           JsonRead::string(json, QStringLiteral("color"))};
}

QList<SceneHallCategory> SceneHallCategory::listFromJson(const QJsonValue& json) {
  return JsonRead::records<SceneHallCategory>(json);
}
