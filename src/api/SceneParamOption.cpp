#include "api/SceneParamOption.h"

#include "core/JsonRead.h"

std::optional<SceneParamOption> SceneParamOption::fromJson(const QJsonObject& json) {
  const std::optional<QString> value = JsonRead::string(json, QStringLiteral("value"));
  if (!value || value->isEmpty()) return std::nullopt;
  return SceneParamOption{*value, JsonRead::stringOr(json, QStringLiteral("label"), *value)};
}
