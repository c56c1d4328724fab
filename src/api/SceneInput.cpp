#include "api/SceneInput.h"

#include "core/JsonRead.h"
#include "core/JsonRecords.h"

std::optional<SceneInput> SceneInput::fromJson(const QJsonObject& json) {
  const std::optional<QString> label = JsonRead::string(json, QStringLiteral("label"));
  if (!label || label->isEmpty()) return std::nullopt;
  return SceneInput{*label, JsonRead::boolean(json, QStringLiteral("required")).value_or(false)};
}

QList<SceneInput> SceneInput::listFromJson(const QJsonValue& json) {
  return JsonRead::records<SceneInput>(json);
}
