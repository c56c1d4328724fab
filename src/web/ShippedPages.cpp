#include "web/ShippedPages.h"

#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace {

QByteArray mimeTypeOf(const QString& file) {
  if (file.endsWith(QLatin1String(".html"))) return "text/html;charset=utf-8";
  if (file.endsWith(QLatin1String(".js"))) return "text/javascript;charset=utf-8";
  if (file.endsWith(QLatin1String(".css"))) return "text/css;charset=utf-8";
  if (file.endsWith(QLatin1String(".svg"))) return "image/svg+xml";
  return "application/octet-stream";
}

class ShippedPageHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    if (job->requestMethod() != "GET") return job->fail(QWebEngineUrlRequestJob::RequestDenied);
    const QString file = ShippedPages::resourceFor(job->requestUrl());
    auto* body = new QFile(file, job);
    if (file.isEmpty() || !body->open(QIODevice::ReadOnly))
      return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    job->reply(mimeTypeOf(file), body);
  }
};

}  // namespace

namespace ShippedPages {

void registerScheme() {
  if (QWebEngineUrlScheme::schemeByName(scheme).name() == scheme) return;
  QWebEngineUrlScheme page(scheme);
  page.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // A secure origin of its own: page storage works, and nothing else may load it.
  page.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(page);
}

void install(QWebEngineProfile* profile) {
  if (!profile || profile->urlSchemeHandler(scheme)) return;
  profile->installUrlSchemeHandler(scheme, new ShippedPageHandler(profile));
}

QUrl base(const QString& page) {
  QUrl url;
  url.setScheme(QString::fromLatin1(scheme));
  url.setHost(page);
  url.setPath(QStringLiteral("/"));
  return url;
}

QString resourceFor(const QUrl& url) {
  if (url.scheme() != QLatin1String(scheme) || url.host().isEmpty()) return {};
  const QString path = url.path(QUrl::FullyDecoded);
  // Plain names under the page's folder: no "..", no empty segment, no backslash.
  if (!path.startsWith(u'/') || path.contains(QLatin1String("..")) ||
      path.contains(QLatin1String("//")) || path.contains(u'\\'))
    return {};
  const QString file = QStringLiteral(":/velto-page/") + url.host() + path;
  return QFile::exists(file) && !file.endsWith(u'/') ? file : QString();
}

}  // namespace ShippedPages
