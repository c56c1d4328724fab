#include "web/host/PanelHosts.h"

#include "platform/DeploymentHostLists.h"

PanelHosts PanelHosts::fromDeployment(const DeploymentHostLists& deployment) {
  PanelHosts hosts;
  for (const QString& host : deployment.reportHosts) hosts.reportHosts.insert(host.toLower());
  for (const QString& host : deployment.ownAppHosts) hosts.ownAppHosts.insert(host.toLower());
  hosts.platformHomeHost = deployment.platformHomeHost.toLower();
  // A suffix without its dot would match the tail of an unrelated host.
  for (const QString& suffix : deployment.cloudConsoleSuffixes)
    if (suffix.startsWith(u'.') && suffix.size() > 1)
      hosts.cloudConsoleSuffixes.append(suffix.toLower());
  return hosts;
}
