#include "platform/DeploymentWebPanelSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

namespace {

QStringList webPanelList(const QProcessEnvironment& environment, const char* variable,
                         const QJsonObject& file, const char* key) {
  QStringList raw;
  const QString overridden = environment.value(QString::fromLatin1(variable));
  if (!overridden.isEmpty()) {
    raw = overridden.split(u',');
  } else {
    for (const QJsonValue& value : file.value(QLatin1String(key)).toArray())
      raw.append(value.toString());
  }
  QStringList cleaned;
  for (const QString& entry : raw)
    if (const QString item = entry.trimmed().toLower(); !item.isEmpty()) cleaned.append(item);
  return cleaned;
}

QString webPanelRawText(const QProcessEnvironment& environment, const char* variable,
                        const QJsonObject& file, const char* key) {
  const QString overridden = environment.value(QString::fromLatin1(variable));
  return (overridden.isEmpty() ? file.value(QLatin1String(key)).toString() : overridden).trimmed();
}

QString webPanelText(const QProcessEnvironment& environment, const char* variable,
                     const QJsonObject& file, const char* key) {
  return webPanelRawText(environment, variable, file, key).toLower();
}

}  // namespace

DeploymentWebPanelSettings DeploymentWebPanelSettings::current() {
  return resolve(QProcessEnvironment::systemEnvironment(), builtInJson());
}

DeploymentWebPanelSettings DeploymentWebPanelSettings::resolve(
    const QProcessEnvironment& environment, const QByteArray& deploymentJson) {
  const QJsonObject file = QJsonDocument::fromJson(deploymentJson).object();
  DeploymentWebPanelSettings settings;
  settings.reportWindowInViewHosts =
      webPanelList(environment, "VELTO_REPORT_WINDOW_HOSTS", file, "reportWindowInViewHosts");
  settings.serviceCookieDomain =
      webPanelText(environment, "VELTO_SERVICE_COOKIE_DOMAIN", file, "serviceCookieDomain");
  settings.platformCookieDomainWords =
      webPanelList(environment, "VELTO_PLATFORM_COOKIE_WORDS", file, "platformCookieDomainWords");
  settings.debugTenantCode =
      webPanelText(environment, "VELTO_WEB_PANEL_DEBUG_TENANT", file, "webPanelDebugTenantCode");
  settings.ownWebDomain = webPanelText(environment, "VELTO_OWN_WEB_DOMAIN", file, "ownWebDomain");
  settings.draftStorageBaseURL =
      webPanelRawText(environment, "VELTO_DRAFT_STORAGE_BASE_URL", file, "draftStorageBaseURL");
  return settings;
}
