#include "chat/composer/HistoryImageFetch.h"

#include "chat/composer/ComposerModel.h"
#include "platform/PlainWebRequest.h"
#include "platform/ReplySizeCap.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

HistoryImageFetch::HistoryImageFetch(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

bool HistoryImageFetch::isAllowedAddress(const QUrl& url, const QStringList& serviceHosts) {
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && serviceHosts.contains(url.host().toLower());
}

QString HistoryImageFetch::imageMimeType(const QString& replyType) {
  const QString type = replyType.section(u';', 0, 0).trimmed();
  return type.startsWith(QLatin1String("image/")) ? type : QStringLiteral("image/png");
}

void HistoryImageFetch::downloadPicked(const QString& urlText) {
  const std::optional<QString> slot = std::exchange(pickingSlot, std::nullopt);
  const QUrl url(urlText, QUrl::StrictMode);
  const QStringList hosts = env_.serviceHosts ? env_.serviceHosts() : QStringList();
  if (!isAllowedAddress(url, hosts)) {
    Q_EMIT finished(false);
    return;
  }
  QNetworkReply* reply = plainGet(url, hosts);
  // The image joins the composer of the user, tenant and session it was picked in, or none.
  const OwnerStamp owner = env_.composer.attachmentOwner();
  connect(reply, &QNetworkReply::finished, this, [this, reply, slot, owner] {
    reply->deleteLater();
    if (!env_.composer.ownsAttachmentWork(owner)) {
      Q_EMIT finished(false);
      return;
    }
    const QByteArray bytes =
        reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    if (bytes.isEmpty()) {
      Q_EMIT finished(false);
      return;
    }
    const QString type =
        imageMimeType(reply->header(QNetworkRequest::ContentTypeHeader).toString());
    env_.composer.addHistoryImage(bytes, type, slot, owner);
    Q_EMIT finished(true);
  });
}

QNetworkReply* HistoryImageFetch::plainGet(const QUrl& url, const QStringList& hosts) {
  // No cookies, no stored credentials: the address is not the app's own.
  QNetworkRequest request = plainWebRequest(url, QNetworkRequest::UserVerifiedRedirectPolicy);
  // Without progress for this long the picture counts as not fetched; a large one that keeps
  // arriving is not cut.
  request.setTransferTimeout(30'000);
  QNetworkReply* reply = env_.session.get(request);
  ReplySizeCap::apply(reply, ReplySizeCap::imageMaxBytes);
  connect(reply, &QNetworkReply::redirected, reply, [reply, hosts](const QUrl& target) {
    if (isAllowedAddress(target, hosts)) {
      Q_EMIT reply->redirectAllowed();
    } else {
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
    if (received > byteCap) reply->abort();
  });
  return reply;
}

void HistoryImageFetch::resolveAssetImages(const QList<MessageAttachment>& attachments,
                                           Resolved done) {
  resolveFrom(attachments, 0, std::move(done));
}

void HistoryImageFetch::resolveFrom(QList<MessageAttachment> attachments, qsizetype index,
                                    Resolved done) {
  while (index < attachments.size() && !attachments.at(index).assetRef) ++index;
  if (index == attachments.size()) return done(std::move(attachments));
  const MessageImage& image = attachments.at(index).image;
  const QStringList hosts = env_.serviceHosts ? env_.serviceHosts() : QStringList();
  const QUrl url(image.ossUrl.value_or(QString()), QUrl::StrictMode);
  if (!image.mimeType.startsWith(QLatin1String("image/")) || !isAllowedAddress(url, hosts))
    return done(std::nullopt);
  QNetworkReply* reply = plainGet(url, hosts);
  connect(reply, &QNetworkReply::finished, this,
          [this, reply, attachments = std::move(attachments), index,
           done = std::move(done)]() mutable {
            reply->deleteLater();
            const bool ok =
                reply->error() == QNetworkReply::NoError &&
                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
            const QByteArray bytes = ok ? reply->readAll() : QByteArray();
            if (bytes.isEmpty()) return done(std::nullopt);
            const MessageImage& old = attachments.at(index).image;
            MessageAttachment::makeInBackground(
                {.data = bytes,
                 .mimeType = old.mimeType,
                 .fileName = old.fileName,
                 .ossUrl = old.ossUrl},
                this, [this, attachments, index, done](MessageAttachment made) mutable {
                  attachments[index] = std::move(made);
                  resolveFrom(std::move(attachments), index + 1, std::move(done));
                });
          });
}
