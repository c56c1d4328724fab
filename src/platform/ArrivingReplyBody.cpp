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
  if (readOnce() && reply_->bytesAvailable() > 0 && !readQueued_) {
    // The network thread can hand over more than the buffer at once (a whole packet run after
    // the window's thread was busy): the rest is read on the next turn of the event loop.
    readQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          readQueued_ = false;
          readArrived();
        },
        Qt::QueuedConnection);
  }
}

bool ArrivingReplyBody::readOnce() {
  const qint64 available = qMin(reply_->bytesAvailable(), readChunkBytes);
  if (available <= 0) return false;
  if (body_.size() + reply_->bytesAvailable() > maxBytes_) {
    ReplySizeCap::abortOverCap(reply_, maxBytes_);
    body_.clear();
    return false;
  }
  const qsizetype start = body_.size();
  body_.resize(start + qsizetype(available));
  const qint64 read = reply_->read(body_.data() + start, available);
  body_.resize(start + qsizetype(qMax<qint64>(read, 0)));
  largestRead_ = qMax(largestRead_, read);
  return read > 0;
}

QByteArray ArrivingReplyBody::take() {
  if (!reply_->isOpen()) return {};
  reserveAnnounced();
  while (reply_->isOpen() && readOnce()) {
  }
  if (!reply_->isOpen()) return {};
  return std::exchange(body_, QByteArray());
}
