#pragma once

#include "api/SceneParamOption.h"
#include "api/SceneParamVisibleWhen.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QJsonObject;
class QJsonValue;

// One parameter of a skill's panel, shown by the composer's parameter form.
struct SceneParam {
  using Option = SceneParamOption;
  using VisibleWhen = SceneParamVisibleWhen;

  QString key;
  QString label;
  QString control;  // one of the client's supported control kinds
  bool required = false;
  QString defaultValue;
  QString placeholder;
  QString phrase;
  bool inSentence = true;
  bool wide = false;
  QStringList accept;
  std::optional<VisibleWhen> visibleWhen;
  QList<Option> options;

  bool operator==(const SceneParam&) const = default;

  // None unless "key" is a non-empty string and "control" is a kind the client can show: a
  // parameter the client cannot draw is left off the card rather than drawn wrongly.
  static std::optional<SceneParam> fromJson(const QJsonObject& json);
  // The readable parameters of a list of objects; empty for anything that is not a list.
  static QList<SceneParam> listFromJson(const QJsonValue& json);

  // The parameters a form shows under `currentValues` (parameter key to its values), in order.
  static QList<SceneParam> makeParamFields(const QList<SceneParam>& params,
                                           const QHash<QString, QStringList>& currentValues);
};
