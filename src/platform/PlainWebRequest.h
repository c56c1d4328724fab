#pragma once

#include <QNetworkRequest>

class QUrl;

// A GET of an address that is not the service's own (object-store files, pictures an agent
// wrote): no cookies and no stored credentials go with it, and redirects are followed only
// under `policy`.
QNetworkRequest plainWebRequest(const QUrl& url, QNetworkRequest::RedirectPolicy policy =
                                                     QNetworkRequest::NoLessSafeRedirectPolicy);
