#pragma once

#include <QList>
#include <QString>

#include <optional>

class QJsonObject;
class QJsonValue;

// One category of the scene-hall catalogue; `key` identifies it.
struct SceneHallCategory {
  QString key;
  QString label;
  qint64 count = 0;
  std::optional<QString> color;

  // None unless "key" and "label" are strings (empty ones included).
  static std::optional<SceneHallCategory> fromJson(const QJsonObject& json);
  // The readable categories of a list of objects; empty for anything that is not a list.
  static QList<SceneHallCategory> listFromJson(const QJsonValue& json);
};
