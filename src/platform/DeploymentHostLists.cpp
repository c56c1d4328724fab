#include "platform/DeploymentHostLists.h"

#include <QJsonArray>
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

QStringList cleanHostList(const QStringList& raw) {
  QStringList hosts;
  for (const QString& entry : raw) {
    const QString host = entry.trimmed().toLower();
    if (!host.isEmpty()) hosts.append(host);
  }
  return hosts;
}

}  // namespace

DeploymentHostLists DeploymentHostLists::current() {
  return resolve(QProcessEnvironment::systemEnvironment(), builtInJson());
}

DeploymentHostLists DeploymentHostLists::resolve(const QProcessEnvironment& environment,
                                                 const QByteArray& deploymentJson) {
  const QJsonObject file = QJsonDocument::fromJson(deploymentJson).object();
  DeploymentHostLists lists;
  for (const HostListField& field : kHostListFields) {
    const QString overridden = environment.value(QString::fromLatin1(field.environmentVariable));
    QStringList raw;
    if (!overridden.isEmpty()) {
      raw = overridden.split(u',');
    } else {
      for (const QJsonValue& value : file.value(QLatin1String(field.jsonKey)).toArray())
        raw.append(value.toString());
    }
    lists.*field.member = cleanHostList(raw);
  }
  const QString home = environment.value(QStringLiteral("VELTO_PLATFORM_HOME_HOST"));
  lists.platformHomeHost =
      (home.isEmpty() ? file.value(QLatin1String("platformHomeHost")).toString() : home)
          .trimmed()
          .toLower();
  return lists;
}
