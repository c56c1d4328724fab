#include "platform/DeploymentCliInstaller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

DeploymentCliInstaller DeploymentCliInstaller::current() {
  return resolve(builtInJson());
}

DeploymentCliInstaller DeploymentCliInstaller::resolve(const QByteArray& deploymentJson) {
  const QString text = QJsonDocument::fromJson(deploymentJson)
                           .object()
                           .value(QLatin1String("cliInstallerBaseURL"))
                           .toString();
  // The user pipes what this address serves into a shell: only https will do.
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return {};
  return {text};
}
