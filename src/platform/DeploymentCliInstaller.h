#pragma once

#include <QString>

class QByteArray;

// Where the installer script of the command-line tool tq is served from: an https folder
// (`cliInstallerBaseURL` in resources/deployment.json) that "/install.sh" follows in the setup
// text of an access key. Anything but an https address with a host reads as empty.
struct DeploymentCliInstaller {
  QString baseURL;

  static DeploymentCliInstaller current();
  static DeploymentCliInstaller resolve(const QByteArray& deploymentJson);

 private:
  static QByteArray builtInJson();
};
