#include "chat/composer/HistoryImageFetch.h"

#include "chat/composer/ComposerModel.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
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
  QNetworkRequest request(url);
  // No cookies, no stored credentials: the address is not the app's own.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::UserVerifiedRedirectPolicy);
  QNetworkReply* reply = env_.session.get(request);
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
  QPointer<HistoryImageFetch> self(this);
  // The image joins the composer of the user, tenant and session it was picked in, or none.
  const OwnerStamp owner = env_.composer.attachmentOwner();
  connect(reply, &QNetworkReply::finished, this, [self, reply, slot, owner] {
    reply->deleteLater();
    if (!self) return;
    if (!self->env_.composer.ownsAttachmentWork(owner)) {
      Q_EMIT self->finished(false);
      return;
    }
    const QByteArray bytes =
        reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    if (bytes.isEmpty()) {
      Q_EMIT self->finished(false);
      return;
    }
    const QString type =
        imageMimeType(reply->header(QNetworkRequest::ContentTypeHeader).toString());
    self->env_.composer.addHistoryImage(bytes, type, slot, owner);
    Q_EMIT self->finished(true);
  });
}
