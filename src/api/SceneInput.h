#pragma once

#include <QList>
#include <QString>

#include <optional>

class QJsonObject;
class QJsonValue;

// An input that a skill card lists.
struct SceneInput {
  QString label;
  bool required = false;

  // None unless "label" is a non-empty string.
  static std::optional<SceneInput> fromJson(const QJsonObject& json);
  // The readable inputs of a list of objects; empty for anything that is not a list.
  static QList<SceneInput> listFromJson(const QJsonValue& json);
};
