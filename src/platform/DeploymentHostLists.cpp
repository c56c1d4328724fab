#include "platform/DeploymentHostLists.h"

#include "platform/DeploymentOverride.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

namespace {

struct HostListField {
  QStringList DeploymentHostLists::*member;
  const char* jsonKey;
  const char* environmentVariable;
};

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
  for (const HostListField& field : kHostListFields)
    lists.*field.member =
        DeploymentOverride::hostList(environment, field.environmentVariable, file, field.jsonKey);
  lists.platformHomeHost =
      DeploymentOverride::text(environment, "VELTO_PLATFORM_HOME_HOST", file, "platformHomeHost")
          .trimmed()
          .toLower();
  return lists;
}
