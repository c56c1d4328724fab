#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

struct DeploymentHostLists;

// The host lists the page origin rules judge by, read from the deployment settings: hosts are
// lower-case and compared whole; only the cloud console entries are suffixes.
struct PanelHosts {
  QSet<QString> reportHosts;
  // One of the report hosts; it also receives the device token.
  QString platformHomeHost;
  QSet<QString> ownAppHosts;
  QStringList cloudConsoleSuffixes;

  static PanelHosts fromDeployment(const DeploymentHostLists& deployment);
};
