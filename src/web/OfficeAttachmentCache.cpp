#include "web/OfficeAttachmentCache.h"

#include "platform/ReplySizeCap.h"
#include "web/EmbeddedWebHost.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

QString officeAttachmentCacheKey(const QUrl& url, const QString& name, const QString& refId,
                                 const QString& accountScope) {
  const QString base = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
  const QByteArray text = (base + u'\n' + name + u'\n' + refId + u'\n' + accountScope).toUtf8();
  return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

OfficeAttachmentCache::OfficeAttachmentCache(QNetworkAccessManager& network, QString folder,
                                             QObject* parent)
    : QObject(parent), network_(network), folder_(std::move(folder)) {}

void OfficeAttachmentCache::file(const QUrl& url, const QString& name, const QString& refId,
                                 const QString& accountScope, qint64 limit, Done done) {
  const QString key = officeAttachmentCacheKey(url, name, refId, accountScope);
  if (const auto found = files_.constFind(key); found != files_.cend() && QFile::exists(*found))
    return done(*found, {});
  if (const auto running = requests_.find(key); running != requests_.end()) {
    running->append(std::move(done));
    return;
  }
  requests_.insert(key, {std::move(done)});
  QNetworkReply* reply = network_.get(QNetworkRequest(url));
  ReplySizeCap::apply(reply, limit);
  connect(reply, &QNetworkReply::finished, this, [this, reply, key, name] {
    reply->deleteLater();
    std::optional<QString> path;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString scheme = reply->url().scheme().toLower();
    if (!ReplySizeCap::failure(reply) && reply->error() == QNetworkReply::NoError &&
        status / 100 == 2 &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
      // The page's name becomes a bare file name in a folder of this key's own.
      const QString folder = folder_ + u'/' + key.left(16);
      QDir().mkpath(folder);
      QFile out(folder + u'/' + EmbeddedWebHost::safeDownloadName(name));
      if (out.open(QIODevice::WriteOnly) && out.write(reply->readAll()) >= 0 && out.flush())
        path = out.fileName();
    }
    if (path) files_.insert(key, *path);
    const QList<Done> waiting = requests_.take(key);
    for (const Done& each : waiting)
      each(path, path ? QString() : QStringLiteral("附件下载失败或超过大小限制，请下载后查看"));
  });
}
