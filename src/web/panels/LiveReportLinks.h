#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QUrl;

// Address helpers around the API server's report pages: live reports under "/r/live/<session>"
// and short report addresses "/r/<id>".
namespace LiveReportLinks {

// The base text parses, both have a host, hosts equal ignoring case, schemes equal lower-cased.
// Ports and user parts are not compared.
bool sameSchemeAndHost(const QUrl& url, const QString& baseText);
// Same scheme and host as the base, and the path is exactly "/r/" plus one id of 8 to 16
// characters of [A-Za-z0-9_-].
bool isShortReportURL(const QUrl& url, const QString& baseText);
// The segment after "/r/live/" (empty for "/r/live" itself); none for other paths.
std::optional<QString> liveReportSessionId(const QUrl& url);

// The path as components: "/" first for an absolute path, then the non-empty segments,
// each percent-decoded (so an encoded dot segment reads as one).
QStringList pathComponents(const QUrl& url);

}  // namespace LiveReportLinks
