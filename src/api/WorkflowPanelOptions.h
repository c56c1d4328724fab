#pragma once

#include "api/SceneParamOption.h"

#include <QList>
#include <QMap>
#include <QString>

class QJsonObject;

// The option lists and defaults of a workflow's "enum_dynamic" parameters.
struct WorkflowPanelOptions {
  QMap<QString, QList<SceneParamOption>> options;  // parameter key to its choices
  QMap<QString, QString> defaults;                 // parameter key to its default value
  bool needsLogin = false;

  bool operator==(const WorkflowPanelOptions&) const = default;

  // Reads the reply's "data" object. An options entry counts when it is a list of objects and
  // keeps the options with a non-empty "value"; a default counts when it is a non-empty string.
  static WorkflowPanelOptions fromJson(const QJsonObject& data);
};
