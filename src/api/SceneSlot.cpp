#include "api/SceneSlot.h"

#include "core/JsonRead.h"
#include "core/JsonRecords.h"

std::optional<SceneSlot> SceneSlot::fromJson(const QJsonObject& json) {
  const std::optional<QString> key = JsonRead::string(json, QStringLiteral("key"));
  const std::optional<QString> label = JsonRead::string(json, QStringLiteral("label"));
  if (!key || key->isEmpty() || !label || label->isEmpty()) return std::nullopt;
  return SceneSlot{*key, *label, JsonRead::boolean(json, QStringLiteral("required")).value_or(true),
                   JsonRead::stringOr(json, QStringLiteral("hint"))};
}

QList<SceneSlot> SceneSlot::listFromJson(const QJsonValue& json) {
  return JsonRead::records<SceneSlot>(json);
}
