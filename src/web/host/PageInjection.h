#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QUrl;
class WebView;
struct PanelHosts;

// The scripts the app puts into pages of the panels. Each script carries its own guards (top
// frame only, allowed origins, path prefix), so a script left on a web view that navigated
// elsewhere does nothing there; every value goes in as a JSON literal.
namespace PageInjection {

// The nine localStorage keys pages read a login token from, in order.
const QStringList& tokenKeys();

// The API base's origin text (scheme "://" host, with ":" and the port unless it is the
// scheme's default); none without a scheme or a host.
std::optional<QString> apiOrigin(const QString& apiBase);
// "https://" and each report host: the only origins the platform token is written on.
QStringList tokenOrigins(const PanelHosts& hosts);

// Writes the platform token under the nine keys ("Bearer <token>" where the key contains
// "uthorization"), on an allowed origin in the top frame only.
QString tokenPrefillScript(const QString& token, const QStringList& allowedOrigins,
                           const QString& label);
// Removes the nine keys from the API server's pages under "/r/" and leaves the count in
// window.__veltoKZQResidueCleared.
QString residueClearScript(const QString& origin);
// Defines window.__VELTO_CLIENT__ on an allowed origin in the top frame only.
QString identityScript(const QString& deviceToken, const QString& tenantCode,
                       const QString& appVersion, const QStringList& capabilities,
                       const QStringList& allowedOrigins);
// A script whose result is a JSON text of each key's presence and length, never its value.
QString storageProbeScript(const QStringList& keys);
// The allowed origins of the identity script: the own-application hosts and the platform home.
QStringList identityOrigins(const PanelHosts& hosts);

// The pre-fill for a web view about to show `page`: only for a report host's https page at port
// 443 (host kind kzq) while a non-empty platform token is known; none otherwise.
std::optional<QString> prefillScriptFor(const std::optional<QUrl>& page,
                                        const std::optional<QString>& token,
                                        const PanelHosts& hosts, const QString& label);
// The identity script for a web view about to show `page`: only where the page may receive the
// device token (the own-application hosts and the platform home host); none otherwise.
std::optional<QString> identityScriptFor(const std::optional<QUrl>& page,
                                         const std::optional<QString>& deviceToken,
                                         const std::optional<QString>& tenantCode,
                                         const QString& appVersion, const PanelHosts& hosts);

// Reads back how many keys the residue clear removed on a live report page of the API base
// and logs a count above zero under `tag`.
void checkResidueCleared(WebView& view, const QString& tag, const QString& apiBase);

// "len=<n>", or "nil" for no token or an empty one: all a log line ever says of a token.
QString tokenLogDescription(const std::optional<QString>& token);

// The page script of own web tabs (the resource "velto-dom.js"), none when missing.
std::optional<QString> domScript();

// A text or list as a JSON literal ("null" when it cannot be written).
QString jsonLiteral(const QString& text);
QString jsonLiteral(const QStringList& list);

}  // namespace PageInjection
