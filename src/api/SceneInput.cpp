#include "api/SceneInput.h"

#include "core/JsonRead.h"

std::optional<SceneInput> SceneInput::fromJson(const QJsonObject& json) {
  const std::optional<QString> label = JsonRead::string(json, QStringLiteral("label"));
  if (!label || label->isEmpty()) return std::nullopt;
  return SceneInput{*label, JsonRead::boolean(json, QStringLiteral("required")).value_or(false)};
}

QList<SceneInput> SceneInput::listFromJson(const QJsonValue& json) {
  QList<SceneInput> inputs;
  for (const QJsonValue& entry : json.toArray()) {
    if (!entry.isObject()) continue;
    if (std::optional<SceneInput> input = fromJson(entry.toObject())) inputs.append(*input);
  }
  return inputs;
}
