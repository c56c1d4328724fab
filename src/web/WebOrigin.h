#pragma once

#include <QString>

class QUrl;

// The origin text of an address: scheme ("https" when absent) and host lower-cased, ":" and
// the port only when it is not the scheme's default (443 for https, 80 for http).
QString webOrigin(const QUrl& url);

// Whether `url` is an https page of the same host and port as `base`; http never counts.
bool isSameHTTPSOrigin(const QUrl& url, const QUrl& base);
