#include "platform/ReplySizeCap.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

namespace {

// Set on a reply that its cap aborted, holding the cap.
constexpr char kExceededCap[] = "velto.replySizeCap";

}  // namespace

void ReplySizeCap::apply(QNetworkReply* reply, qint64 maxBytes) {
  const auto check = [reply, maxBytes] {
    if (reply->property(kExceededCap).isValid()) return;
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    // Both: a compressed body announces fewer bytes than it grows to once unpacked.
    if ((!announced.isValid() || announced.toLongLong() <= maxBytes) &&
        reply->bytesAvailable() <= maxBytes)
      return;
    abortOverCap(reply, maxBytes);
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
  QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
}

void ReplySizeCap::abortOverCap(QNetworkReply* reply, qint64 maxBytes) {
  reply->setProperty(kExceededCap, maxBytes);
  reply->abort();
}

std::optional<QString> ReplySizeCap::failure(const QNetworkReply* reply) {
  const QVariant cap = reply->property(kExceededCap);
  if (!cap.isValid()) return std::nullopt;
  return QStringLiteral("响应超过 %1 字节上限").arg(cap.toLongLong());
}
