#pragma once

#include "api/SceneInput.h"
#include "api/SkillParamPanel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QJsonObject;
class QJsonValue;

// One skill card of the scene hall; `id` identifies it. A light card comes from the catalogue;
// a full card (`detailLoaded`) also carries its parameter panel (the SkillParamPanel it is),
// filled in when the full card arrives.
struct SceneHallItem : SkillParamPanel {
  QString id;
  QString skill;
  QString name;
  QString category;
  QString desc;
  QString descFull;
  QString example;
  std::optional<QStringList> examples;
  QString output;
  QString icon = QStringLiteral("square.grid.2x2");  // a symbol name the UI kit maps to an icon
  bool isExpert = false;
  bool postAction = false;
  qint64 usage = 0;
  qint64 usageDays = 90;
  QList<SceneInput> inputs;
  bool locked = false;
  QString expert;
  QString expertScope;
  QString source;
  QString capabilityId;
  QString iconUrl;
  bool detailLoaded = false;

  // None unless "id" and "name" are strings (empty ones included). The card is full exactly
  // when its object has "params", whatever that holds.
  static std::optional<SceneHallItem> fromJson(const QJsonObject& json);
  // The readable cards of a list of objects; empty for anything that is not a list.
  static QList<SceneHallItem> listFromJson(const QJsonValue& json);
};
