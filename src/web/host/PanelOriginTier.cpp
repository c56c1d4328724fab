#include "web/host/PanelOriginTier.h"

#include "web/LiveReportLinks.h"
#include "web/host/PanelHosts.h"

#include <QUrl>

namespace {

const char* const kTierRawValues[] = {"own_report", "own_app", "third_party", "local"};

bool originHasUserPart(const QUrl& url) {
  return !url.userName().isEmpty() || !url.password().isEmpty() ||
         url.authority(QUrl::FullyEncoded).contains(u'@');
}

bool isViewTokenCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
         u == u'_' || u == u'-';
}

// Same lower-cased scheme, host and effective port as the API base; no user part.
bool originSameAsAPI(const QUrl& url, const QUrl& api) {
  if (url.scheme().isEmpty() || api.scheme().isEmpty()) return false;
  if (url.scheme().toLower() != api.scheme().toLower()) return false;
  if (originHasUserPart(url)) return false;
  const QString host = url.host().toLower();
  if (host.isEmpty() || api.host().isEmpty() || host != api.host().toLower()) return false;
  const std::optional<int> port = effectivePort(url);
  const std::optional<int> apiPort = effectivePort(api);
  return port && apiPort && *port == *apiPort;
}

}  // namespace

std::optional<int> effectivePort(const QUrl& url) {
  if (url.port() != -1) return url.port();
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return 443;
  if (scheme == QLatin1String("http")) return 80;
  return std::nullopt;
}

QList<PanelOriginTier> PanelOriginTier::allCases() {
  return {ownReport, ownApp, thirdParty, local};
}

QString PanelOriginTier::rawValue() const {
  return QString::fromLatin1(kTierRawValues[value]);
}

std::optional<PanelOriginTier> PanelOriginTier::fromRawValue(const QString& raw) {
  for (const PanelOriginTier tier : allCases())
    if (tier.rawValue() == raw) return tier;
  return std::nullopt;
}

std::optional<PanelHostKind> PanelOriginTier::hostKind(const std::optional<QUrl>& url,
                                                       const PanelHosts& hosts) {
  if (!url || !url->isValid() || url->scheme().toLower() != QLatin1String("https"))
    return std::nullopt;
  if (originHasUserPart(*url)) return std::nullopt;
  if (effectivePort(*url) != 443) return std::nullopt;
  const QString host = url->host().toLower();
  if (host.isEmpty()) return std::nullopt;
  if (hosts.reportHosts.contains(host)) return PanelHostKind::kzq;
  if (hosts.ownAppHosts.contains(host)) return PanelHostKind::velto;
  return std::nullopt;
}

bool PanelOriginTier::isLiveReportURL(const QUrl& url, const QString& apiBase) {
  const QUrl api(apiBase, QUrl::StrictMode);
  if (!api.isValid() || !url.isValid()) return false;
  if (!originSameAsAPI(url, api)) return false;
  const QStringList components = LiveReportLinks::pathComponents(url);
  if (components.size() < 3 || components[0] != u'/' || components[1] != u'r') return false;
  for (const QString& component : components)
    if (component == QLatin1String("..") || component == QLatin1String(".")) return false;
  return (LiveReportLinks::sameSchemeAndHost(url, apiBase) &&
          url.path().startsWith(QLatin1String("/r/live/"))) ||
         LiveReportLinks::isShortReportURL(url, apiBase);
}

PanelOriginTier PanelOriginTier::resolve(const std::optional<QUrl>& url, const QString& apiBase,
                                         const PanelHosts& hosts) {
  if (!url) return thirdParty;
  if (isLiveReportURL(*url, apiBase)) return ownReport;
  if (hostKind(url, hosts)) return ownApp;
  return thirdParty;
}

bool PanelOriginTier::isTrusted(const std::optional<QUrl>& url, const QString& apiBase,
                                const PanelHosts& hosts) {
  if (!url) return false;
  return isLiveReportURL(*url, apiBase) || hostKind(url, hosts).has_value();
}

bool PanelOriginTier::mayReceiveDeviceToken(const std::optional<QUrl>& url,
                                            const PanelHosts& hosts) {
  if (!hostKind(url, hosts)) return false;
  const QString host = url->host().toLower();
  return hosts.ownAppHosts.contains(host) ||
         (!hosts.platformHomeHost.isEmpty() && host == hosts.platformHomeHost);
}

bool PanelOriginTier::isCloudPCView(const std::optional<QUrl>& url, const QString& apiBase) {
  if (!url || !url->isValid()) return false;
  const QUrl api(apiBase, QUrl::StrictMode);
  if (!api.isValid()) return false;
  if (url->hasQuery() || url->hasFragment()) return false;
  if (!originSameAsAPI(*url, api)) return false;
  static const QString prefix = QStringLiteral("/api/native/cloud_pc/v/");
  const QString path = url->path(QUrl::FullyEncoded);
  if (!path.startsWith(prefix)) return false;
  const QString token = path.mid(prefix.size());
  if (token.size() < 32 || token.size() > 64) return false;
  return std::all_of(token.begin(), token.end(), isViewTokenCharacter);
}

bool PanelOriginTier::isCloudPCSurface(const std::optional<QUrl>& url, const QString& apiBase,
                                       const PanelHosts& hosts) {
  if (isCloudPCView(url, apiBase)) return true;
  if (!url || url->scheme().toLower() != QLatin1String("https")) return false;
  const QString host = url->host().toLower();
  for (const QString& suffix : hosts.cloudConsoleSuffixes)
    if (host.endsWith(suffix)) return true;
  return false;
}
