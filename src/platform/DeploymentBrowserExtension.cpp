#include "platform/DeploymentBrowserExtension.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

DeploymentBrowserExtension DeploymentBrowserExtension::current() {
  return resolve(builtInJson());
}

DeploymentBrowserExtension DeploymentBrowserExtension::resolve(const QByteArray& deploymentJson) {
  const QJsonObject file = QJsonDocument::fromJson(deploymentJson).object();
  DeploymentBrowserExtension settings;
  settings.defaultExtensionID = file.value(QLatin1String("browserExtensionDefaultID")).toString();
  settings.storeURL = file.value(QLatin1String("browserExtensionStoreURL")).toString();
  const QJsonValue ids = file.value(QLatin1String("browserExtensionIDs"));
  if (ids.isArray()) {
    QStringList list;
    for (const QJsonValue& id : ids.toArray()) {
      // A list with anything but strings in it is no list of ids.
      if (!id.isString()) return settings;
      list.append(id.toString());
    }
    settings.extensionIDs = list;
  }
  return settings;
}
