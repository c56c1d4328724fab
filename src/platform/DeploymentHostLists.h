#pragma once

#include <QString>
#include <QStringList>

class QByteArray;
class QProcessEnvironment;

// The host lists beside the base URLs that decide what a page is trusted with: the business
// platform's report hosts (one per firm), its home host (one of them), the hosts of the
// service's own web applications and the cloud console domain suffixes (each with its leading
// dot). Defaults come from resources/deployment.json; the environment overrides each with a
// comma-separated list (VELTO_REPORT_HOSTS, VELTO_PLATFORM_HOME_HOST, VELTO_OWN_APP_HOSTS,
// VELTO_CLOUD_CONSOLE_SUFFIXES). Entries are trimmed and lower-cased.
struct DeploymentHostLists {
  QStringList reportHosts;
  QString platformHomeHost;
  QStringList ownAppHosts;
  QStringList cloudConsoleSuffixes;

  static DeploymentHostLists current();
  static DeploymentHostLists resolve(const QProcessEnvironment& environment,
                                     const QByteArray& deploymentJson);

 private:
  static QByteArray builtInJson();
};
