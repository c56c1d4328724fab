#include "platform/DeploymentWebPanelSettings.h"

#include "platform/DeploymentOverride.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

namespace {

QString webPanelRawText(const QProcessEnvironment& environment, const char* variable,
                        const QJsonObject& file, const char* key) {
  return DeploymentOverride::text(environment, variable, file, key).trimmed();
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
  settings.reportWindowInViewHosts = DeploymentOverride::hostList(
      environment, "VELTO_REPORT_WINDOW_HOSTS", file, "reportWindowInViewHosts");
  settings.serviceCookieDomain =
      webPanelText(environment, "VELTO_SERVICE_COOKIE_DOMAIN", file, "serviceCookieDomain");
  settings.platformCookieDomainWords = DeploymentOverride::hostList(
      environment, "VELTO_PLATFORM_COOKIE_WORDS", file, "platformCookieDomainWords");
  settings.debugTenantCode =
      webPanelText(environment, "VELTO_WEB_PANEL_DEBUG_TENANT", file, "webPanelDebugTenantCode");
  settings.ownWebDomain = webPanelText(environment, "VELTO_OWN_WEB_DOMAIN", file, "ownWebDomain");
  settings.draftStorageBaseURL =
      webPanelRawText(environment, "VELTO_DRAFT_STORAGE_BASE_URL", file, "draftStorageBaseURL");
  return settings;
}
