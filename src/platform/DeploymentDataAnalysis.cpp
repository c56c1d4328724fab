#include "platform/DeploymentDataAnalysis.h"

#include "platform/DeploymentOverride.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

namespace {

QString setting(const QProcessEnvironment& environment, const char* variable,
                const QJsonObject& file, const char* key) {
  return DeploymentOverride::text(environment, variable, file, key).trimmed();
}

}  // namespace

DeploymentDataAnalysis DeploymentDataAnalysis::current() {
  return resolve(QProcessEnvironment::systemEnvironment(), builtInJson());
}

DeploymentDataAnalysis DeploymentDataAnalysis::resolve(const QProcessEnvironment& environment,
                                                       const QByteArray& deploymentJson) {
  const QJsonObject file = QJsonDocument::fromJson(deploymentJson).object();
  return DeploymentDataAnalysis{
      .dashboardURL = setting(environment, "VELTO_DATA_DASHBOARD_URL", file, "dataDashboardURL"),
      .dashboardOrigin =
          setting(environment, "VELTO_DATA_DASHBOARD_ORIGIN", file, "dataDashboardOrigin"),
      .cookieDomain = setting(environment, "VELTO_DATA_DASHBOARD_COOKIE_DOMAIN", file,
                              "dataDashboardCookieDomain"),
      .debugTenantCode =
          setting(environment, "VELTO_DATA_DEBUG_TENANT", file, "dataDebugTenantCode"),
      .defaultBrandCode =
          setting(environment, "VELTO_DATA_DEFAULT_BRAND", file, "dataDefaultBrandCode"),
  };
}
