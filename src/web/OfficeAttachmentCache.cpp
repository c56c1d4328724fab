#include "web/OfficeAttachmentCache.h"

#include "core/OfficeEditorKind.h"
#include "platform/ReplySizeCap.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

QString officeAttachmentCacheKey(const QUrl& url, const QString& name, const QString& refId,
                                 const QString& accountScope) {
  // Only the object store's temporary credentials leave the key; other query items stay.
  static const QStringList credentials = {
      "ossaccesskeyid", "signature",        "expires",          "security-token",
      "x-oss-signature", "x-oss-credential", "x-oss-date", "x-oss-expires", "x-oss-security-token"};
  QUrl base = url.adjusted(QUrl::RemoveFragment);
  QUrlQuery query(base);
  QList<std::pair<QString, QString>> kept;
  for (const auto& [key, value] : query.queryItems(QUrl::FullyEncoded))
    if (!credentials.contains(key.toLower())) kept.append({key, value});
  if (kept.isEmpty()) {
    base.setQuery(QString());
    base = base.adjusted(QUrl::RemoveQuery);
  } else {
    query.setQueryItems(kept);
    base.setQuery(query);
  }
  const QByteArray text =
      (accountScope + u'\n' + base.toString(QUrl::FullyEncoded) + u'\n' + refId + u'\n' + name)
          .toUtf8();
  return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

OfficeAttachmentCache::OfficeAttachmentCache(QNetworkAccessManager& network, QString folder,
                                             QObject* parent, OfficeDownloadTimes limits)
    : QObject(parent), network_(network), folder_(std::move(folder)), limits_(limits) {}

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
  QNetworkRequest request(url);
  // A stalled download, or one that trickles on too long, frees its callers.
  request.setTransferTimeout(int(limits_.stalled.count()));
  QNetworkReply* reply = network_.get(request);
  QTimer::singleShot(limits_.whole, reply, &QNetworkReply::abort);
  ReplySizeCap::apply(reply, limit);
  connect(reply, &QNetworkReply::finished, this, [this, reply, key, name, limit] {
    reply->deleteLater();
    std::optional<QString> path;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString scheme = reply->url().scheme().toLower();
    const qint64 size = reply->bytesAvailable();
    if (!ReplySizeCap::failure(reply) && reply->error() == QNetworkReply::NoError &&
        status / 100 == 2 &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && size <= limit) {
      // Each download gets a private folder of its own; the page's name becomes a bare file
      // name there.
      const QString folder = folder_ + QStringLiteral("/velto-office-") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces);
      const QString file =
          folder + u'/' +
          safeOfficeFileName(name, reply->header(QNetworkRequest::ContentTypeHeader).toString(),
                             reply->url().path());
      if (QDir().mkpath(folder_) &&
          QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                     QFile::ReadOwner | QFile::WriteOwner) &&
            out.write(reply->readAll()) == size && out.flush())
          path = out.fileName();
        else
          QDir(folder).removeRecursively();
      }
    }
    if (path) files_.insert(key, *path);
    const QList<Done> waiting = requests_.take(key);
    for (const Done& each : waiting)
      each(path, path ? QString() : QStringLiteral("附件下载失败或超过大小限制，请下载后查看"));
  });
}
