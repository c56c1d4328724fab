#include "platform/LoopbackTlsTrust.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslError>
#include <QSslKey>

namespace {

bool isLoopback(const QString& host) {
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// The errors a pinned key stands in for: who vouches for the certificate and which name it
// bears. An expired or otherwise broken certificate still fails.
bool pinCovers(QSslError::SslError error) {
  switch (error) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
    case QSslError::HostNameMismatch:
      return true;
    default:
      return false;
  }
}

}  // namespace

void trustLoopbackPins(QNetworkAccessManager& network, const QStringList& pins) {
  if (pins.isEmpty()) return;
  QObject::connect(&network, &QNetworkAccessManager::sslErrors, &network,
                   [pins](QNetworkReply* reply, const QList<QSslError>& errors) {
                     if (!isLoopback(reply->url().host())) return;
                     const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
                     const QString pin =
                         QString::fromLatin1(QCryptographicHash::hash(peer.publicKey().toDer(),
                                                                      QCryptographicHash::Sha256)
                                                 .toBase64());
                     if (peer.isNull() || !pins.contains(pin)) return;
                     for (const QSslError& error : errors)
                       if (!pinCovers(error.error())) return;
                     reply->ignoreSslErrors(errors);
                   });
}

QStringList loopbackPinsFromEnvironment() {
  return qEnvironmentVariable("VELTO_TRUSTED_LOOPBACK_SPKI")
      .split(QLatin1Char(','), Qt::SkipEmptyParts);
}
