#include "platform/DeploymentUpdates.h"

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
  settings.releasePublicKey = environment.value(QStringLiteral("VELTO_UPDATE_RELEASE_PUBLIC_KEY"));
  if (settings.releasePublicKey.isEmpty())
    settings.releasePublicKey = file.value(QLatin1String("updateReleasePublicKey")).toString();
  return settings;
}
