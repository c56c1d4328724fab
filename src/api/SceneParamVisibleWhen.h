#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QJsonValue;

// The condition under which a skill parameter shows: the controlling parameter's key and the
// values of it that show the parameter.
struct SceneParamVisibleWhen {
  QString key;
  QStringList values;

  bool operator==(const SceneParamVisibleWhen&) const = default;

  // Reads {"key", "in"}: none unless it is an object with a non-empty string "key" and a list
  // "in" that holds at least one non-empty string (those become `values`, in order).
  static std::optional<SceneParamVisibleWhen> fromJson(const QJsonValue& json);
};
