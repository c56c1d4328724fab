#include "platform/DeploymentUpdates.h"

#include "platform/DeploymentOverride.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

DeploymentUpdates DeploymentUpdates::current() {
  return resolve(builtInJson(), QProcessEnvironment::systemEnvironment());
}

DeploymentUpdates DeploymentUpdates::resolve(const QByteArray& deploymentJson,
                                             const QProcessEnvironment& environment) {
  const QJsonObject file = QJsonDocument::fromJson(deploymentJson).object();
  DeploymentUpdates settings;
  settings.platform = file.value(QLatin1String("updatePlatform")).toString();
  if (settings.platform.isEmpty()) settings.platform = QStringLiteral("macos");
  settings.releasePublicKey = DeploymentOverride::text(
      environment, "VELTO_UPDATE_RELEASE_PUBLIC_KEY", file, "updateReleasePublicKey");
  return settings;
}
