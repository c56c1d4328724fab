#include "platform/DeploymentOverride.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcessEnvironment>

namespace DeploymentOverride {

QString text(const QProcessEnvironment& environment, const char* variable, const QJsonObject& file,
             const char* key) {
  const QString overridden = environment.value(QString::fromLatin1(variable));
  return overridden.isEmpty() ? file.value(QLatin1String(key)).toString() : overridden;
}

QStringList hostList(const QProcessEnvironment& environment, const char* variable,
                     const QJsonObject& file, const char* key) {
  QStringList raw;
  const QString overridden = environment.value(QString::fromLatin1(variable));
  if (!overridden.isEmpty()) {
    raw = overridden.split(u',');
  } else {
    for (const QJsonValue& value : file.value(QLatin1String(key)).toArray())
      raw.append(value.toString());
  }
  QStringList hosts;
  for (const QString& entry : raw)
    if (const QString host = entry.trimmed().toLower(); !host.isEmpty()) hosts.append(host);
  return hosts;
}

}  // namespace DeploymentOverride
