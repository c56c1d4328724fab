#pragma once

#include "api/DesignCapability.h"

#include <QList>

class QJsonObject;

// The design capabilities the service offers a tenant, as far as the app knows them, and how
// many tools the service listed in all.
struct DesignCapabilityList {
  QList<DesignCapability> capabilities;
  qint64 toolCount = 0;

  bool operator==(const DesignCapabilityList&) const = default;

  // Walks the scenes in order: a scene's "name" is the group; a scene whose "tools" is not a
  // list of objects is skipped; a tool with string "capability" and "name" becomes a
  // capability when the built-in table knows its id.
  static DesignCapabilityList fromScenes(const QList<QJsonObject>& scenes);
};
