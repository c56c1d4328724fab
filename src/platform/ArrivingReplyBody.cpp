#include "platform/ArrivingReplyBody.h"

#include "platform/ReplySizeCap.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

#include <utility>

ArrivingReplyBody* ArrivingReplyBody::attach(QNetworkReply* reply, qint64 maxBytes) {
  return new ArrivingReplyBody(reply, maxBytes);
}

ArrivingReplyBody::ArrivingReplyBody(QNetworkReply* reply, qint64 maxBytes)
    : QObject(reply), reply_(reply), maxBytes_(maxBytes) {
  ReplySizeCap::apply(reply, maxBytes);
  // Qt's network thread stops reading from the socket while this much waits unread, so one read
  // here never copies more, however many large bodies arrive at once or however long the
  // window's thread was busy.
  reply->setReadBufferSize(readChunkBytes);
  connect(reply, &QNetworkReply::metaDataChanged, this, &ArrivingReplyBody::reserveAnnounced);
  connect(reply, &QNetworkReply::readyRead, this, &ArrivingReplyBody::readArrived);
}

void ArrivingReplyBody::reserveAnnounced() {
  if (reserved_) return;
  const QVariant announced = reply_->header(QNetworkRequest::ContentLengthHeader);
  if (!announced.isValid()) return;
  reserved_ = true;
  const qint64 length = announced.toLongLong();
  if (length > 0 && length <= maxBytes_) body_.reserve(qsizetype(length));
}

void ArrivingReplyBody::readArrived() {
  if (!reply_->isOpen()) return;
  reserveAnnounced();
  const qint64 available = reply_->bytesAvailable();
  if (available <= 0) return;
  if (body_.size() + available > maxBytes_) {
    ReplySizeCap::abortOverCap(reply_, maxBytes_);
    body_.clear();
    return;
  }
  const qsizetype start = body_.size();
  body_.resize(start + qsizetype(available));
  const qint64 read = reply_->read(body_.data() + start, available);
  body_.resize(start + qsizetype(qMax<qint64>(read, 0)));
}

QByteArray ArrivingReplyBody::take() {
  if (!reply_->isOpen()) return {};
  readArrived();
  return std::exchange(body_, QByteArray());
}
