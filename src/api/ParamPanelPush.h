#pragma once

#include <QMap>
#include <QString>

#include <optional>

class QJsonObject;

// A parameter panel that the agent pushes in the chat stream or that input assist proposes:
// the skill whose card carries the panel and the values to put in it.
struct ParamPanelPush {
  QString skill;
  QMap<QString, QString> prefilled;  // parameter key to value text
  QString message;

  // None when the object is absent or empty or its "skill" is not a non-empty string.
  static std::optional<ParamPanelPush> init(const std::optional<QJsonObject>& json);

  // Every entry as text: strings as they are, other values in their compact JSON form (a
  // number as its decimal text).
  static QMap<QString, QString> stringifyValues(const QJsonObject& values);
};
