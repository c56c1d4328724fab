#pragma once

#include <QString>

#include <optional>

class QJsonObject;

// One choice of an "enum", "multi" or "enum_dynamic" skill parameter.
struct SceneParamOption {
  QString value;
  QString label;

  bool operator==(const SceneParamOption&) const = default;

  // None unless "value" is a non-empty string; the label falls back to the value.
  static std::optional<SceneParamOption> fromJson(const QJsonObject& json);
};
