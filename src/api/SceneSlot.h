#pragma once

#include <QList>
#include <QString>

#include <optional>

class QJsonObject;
class QJsonValue;

// An image slot of a skill: a picture the user supplies.
struct SceneSlot {
  QString key;
  QString label;
  bool required = true;
  QString hint;

  bool operator==(const SceneSlot&) const = default;

  // None unless "key" and "label" are non-empty strings; a slot is required unless it says not.
  static std::optional<SceneSlot> fromJson(const QJsonObject& json);
  // The readable slots of a list of objects; empty for anything that is not a list.
  static QList<SceneSlot> listFromJson(const QJsonValue& json);
};
