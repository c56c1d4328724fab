#include "api/SceneParamVisibleWhen.h"

#include "core/JsonRead.h"

std::optional<SceneParamVisibleWhen> SceneParamVisibleWhen::fromJson(const QJsonValue& json) {
  if (!json.isObject()) return std::nullopt;
  const QJsonObject object = json.toObject();
  const std::optional<QString> key = JsonRead::string(object, QStringLiteral("key"));
  const std::optional<QJsonArray> in = JsonRead::array(object, QStringLiteral("in"));
  if (!key || key->isEmpty() || !in) return std::nullopt;

  QStringList values;
  for (const QJsonValue& entry : *in) {
    if (entry.isString() && !entry.toString().isEmpty()) values.append(entry.toString());
  }
  if (values.isEmpty()) return std::nullopt;
  return SceneParamVisibleWhen{*key, values};
}
