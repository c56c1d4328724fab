#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>

class QWebEngineProfile;

// The pages the app ships as resources (the office editor page, ...), served under the secure
// scheme "velto-page": "velto-page://<page>/<file>" answers ":/velto-page/<page>/<file>" and
// nothing else, so no page of that scheme can reach another resource or the disk.
namespace ShippedPages {

inline constexpr const char* scheme = "velto-page";

// Before the QApplication is made; once per process.
void registerScheme();
// Serves the scheme in `profile`; more calls change nothing.
void install(QWebEngineProfile* profile);
// "velto-page://<page>/".
QUrl base(const QString& page);
// The resource file behind an address of the scheme, or empty when it names none.
QString resourceFor(const QUrl& url);
// An address on the origin of `base` ("velto-page://<page>/") that answers `bytes` once, to a
// request from that origin only, until `lifetime` has passed: a page takes a file's bytes as
// they are instead of as Base64 text inside a script. Main thread.
QUrl offer(const QUrl& base, QByteArray bytes, std::chrono::milliseconds lifetime);

}  // namespace ShippedPages
