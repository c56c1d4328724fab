#include "web/ShippedPages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QUuid>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <map>

namespace {

QByteArray mimeTypeOf(const QString& file) {
  if (file.endsWith(QLatin1String(".html"))) return "text/html;charset=utf-8";
  if (file.endsWith(QLatin1String(".js"))) return "text/javascript;charset=utf-8";
  if (file.endsWith(QLatin1String(".css"))) return "text/css;charset=utf-8";
  if (file.endsWith(QLatin1String(".svg"))) return "image/svg+xml";
  if (file.endsWith(QLatin1String(".wasm"))) return "application/wasm";
  return "application/octet-stream";
}

// The bytes offered to a page, by their address without query or fragment.
std::map<QString, QByteArray>& offers() {
  static std::map<QString, QByteArray> offered;
  return offered;
}

QString originOf(const QUrl& url) {
  return url.scheme() + QStringLiteral("://") + url.host();
}

class ShippedPageHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    if (job->requestMethod() != "GET") return job->fail(QWebEngineUrlRequestJob::RequestDenied);
    const QUrl url = job->requestUrl().adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (const auto offered = offers().find(url.toString()); offered != offers().end()) {
      // Only the page the bytes are meant for, and only once.
      if (originOf(job->initiator()) != originOf(url))
        return job->fail(QWebEngineUrlRequestJob::RequestDenied);
      auto* body = new QBuffer(job);
      body->setData(offered->second);
      offers().erase(offered);
      body->open(QIODevice::ReadOnly);
      return job->reply("application/octet-stream", body);
    }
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

QUrl offer(const QUrl& base, QByteArray bytes, std::chrono::milliseconds lifetime) {
  QUrl url = base.resolved(
      QUrl(QStringLiteral("document/") + QUuid::createUuid().toString(QUuid::WithoutBraces)));
  const QString key = url.toString();
  offers()[key] = std::move(bytes);
  // Bytes a page never took (it went, or its opening was given up) do not stay.
  QTimer::singleShot(lifetime, QCoreApplication::instance(), [key] { offers().erase(key); });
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
