#include "platform/DeploymentUpdates.h"

#include <QJsonDocument>
#include <QJsonObject>

DeploymentUpdates DeploymentUpdates::current() {
  return resolve(builtInJson());
}

DeploymentUpdates DeploymentUpdates::resolve(const QByteArray& deploymentJson) {
  const QJsonObject file = QJsonDocument::fromJson(deploymentJson).object();
  DeploymentUpdates settings;
  settings.platform = file.value(QLatin1String("updatePlatform")).toString();
  if (settings.platform.isEmpty()) settings.platform = QStringLiteral("macos");
  settings.releasePublicKey = file.value(QLatin1String("updateReleasePublicKey")).toString();
  return settings;
}
