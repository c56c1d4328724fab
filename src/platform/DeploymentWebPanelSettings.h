#pragma once

#include <QString>
#include <QStringList>

class QByteArray;
class QProcessEnvironment;

// What the embedded web panel and the report windows need beside the host lists: the domains a
// report window keeps clicked links inside, the cookie domain of the service's own sites, the
// words that pick the platform's cookies for the diagnostics, the tenant that sees the debug
// button, the own web domain whose pages follow the dark mode and the base address of the
// business platform's JSON storage service, where H5 page drafts go (empty: none are stored).
// Defaults come from resources/deployment.json; the environment overrides each
// (VELTO_REPORT_WINDOW_HOSTS, VELTO_SERVICE_COOKIE_DOMAIN, VELTO_PLATFORM_COOKIE_WORDS,
// VELTO_WEB_PANEL_DEBUG_TENANT, VELTO_OWN_WEB_DOMAIN, VELTO_DRAFT_STORAGE_BASE_URL; lists
// comma-separated). Entries are trimmed and, all but the storage address, lower-cased.
struct DeploymentWebPanelSettings {
  QStringList reportWindowInViewHosts;
  QString serviceCookieDomain;
  QStringList platformCookieDomainWords;
  QString debugTenantCode;
  QString ownWebDomain;
  QString draftStorageBaseURL;

  static DeploymentWebPanelSettings current();
  static DeploymentWebPanelSettings resolve(const QProcessEnvironment& environment,
                                            const QByteArray& deploymentJson);

 private:
  static QByteArray builtInJson();
};
