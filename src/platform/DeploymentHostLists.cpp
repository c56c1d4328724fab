#include "platform/DeploymentHostLists.h"

#include "platform/DeploymentOverride.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

namespace {

using HostListField = DeploymentOverride::Field<DeploymentHostLists, QStringList>;

const HostListField kHostListFields[] = {
    {&DeploymentHostLists::reportHosts, "reportHosts", "VELTO_REPORT_HOSTS"},
    {&DeploymentHostLists::ownAppHosts, "ownAppHosts", "VELTO_OWN_APP_HOSTS"},
    {&DeploymentHostLists::cloudConsoleSuffixes, "cloudConsoleSuffixes",
     "VELTO_CLOUD_CONSOLE_SUFFIXES"},
};

}  // namespace

DeploymentHostLists DeploymentHostLists::current() {
  return resolve(QProcessEnvironment::systemEnvironment(), builtInJson());
}

DeploymentHostLists DeploymentHostLists::resolve(const QProcessEnvironment& environment,
                                                 const QByteArray& deploymentJson) {
  const QJsonObject file = QJsonDocument::fromJson(deploymentJson).object();
  DeploymentHostLists lists;
  DeploymentOverride::fill(lists, kHostListFields, environment, file);
  lists.platformHomeHost =
      DeploymentOverride::text(environment, "VELTO_PLATFORM_HOME_HOST", file, "platformHomeHost")
          .trimmed()
          .toLower();
  return lists;
}
