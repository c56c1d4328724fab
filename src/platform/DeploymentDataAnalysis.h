#pragma once

#include <QString>

class QByteArray;
class QProcessEnvironment;

// Where the tenant's data-analysis dashboard lives and what it is given: its address (loaded in
// the centre's web view), its origin (the only one that receives the platform token), the
// cookie domain of its three token cookies, the tenant that sees the debug tools, and the brand
// code a question carries when the page named none. Defaults come from
// resources/deployment.json; the environment overrides each (VELTO_DATA_DASHBOARD_URL,
// VELTO_DATA_DASHBOARD_ORIGIN, VELTO_DATA_DASHBOARD_COOKIE_DOMAIN, VELTO_DATA_DEBUG_TENANT,
// VELTO_DATA_DEFAULT_BRAND). Entries are trimmed.
struct DeploymentDataAnalysis {
  QString dashboardURL;
  QString dashboardOrigin;
  QString cookieDomain;
  QString debugTenantCode;
  QString defaultBrandCode;

  static DeploymentDataAnalysis current();
  static DeploymentDataAnalysis resolve(const QProcessEnvironment& environment,
                                        const QByteArray& deploymentJson);

 private:
  static QByteArray builtInJson();
};
