#pragma once

#include "chat/sessions/ModelVendorGroup.h"
#include "chat/sessions/SelectableModel.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The service's model list reply: the selectable models, their vendor groups and the default
// model id. Parsing holds no state and runs on any thread.
struct ModelLibrary {
  QList<SelectableModel> models;
  QList<ModelVendorGroup> vendors;
  QString defaultModel;

  // None when the reply has no "models" array of objects; entries that do not parse are
  // dropped, the reply's order kept.
  static std::optional<ModelLibrary> parse(const QJsonObject& reply);
  static std::optional<SelectableModel> parseModel(const QJsonObject& entry);
  // A vendor keeps only the ids of `knownModels`; one left without any gives none.
  static std::optional<ModelVendorGroup> parseVendor(const QJsonObject& entry,
                                                     const QSet<QString>& knownModels);
};
