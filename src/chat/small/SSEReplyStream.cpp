#include "chat/small/SSEReplyStream.h"

#include "core/StrictUtf8.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

bool successStatus(int status) {
  return status >= 200 && status < 300;
}

}  // namespace

SSEReplyStream::SSEReplyStream(QNetworkReply* reply, SSEReplyTexts texts, Handlers handlers,
                               std::chrono::milliseconds stallLimit)
    : reply_(reply), texts_(std::move(texts)), handlers_(std::move(handlers)) {
  reply->setParent(this);
  // The status comes with the headers, before any byte of the body.
  connect(reply, &QNetworkReply::metaDataChanged, this, &SSEReplyStream::readStatus);
  connect(reply, &QNetworkReply::readyRead, this, &SSEReplyStream::receive);
  connect(reply, &QNetworkReply::finished, this, &SSEReplyStream::finish);
  if (stallLimit.count() > 0) {
    stallTimer_.setSingleShot(true);
    stallTimer_.setInterval(stallLimit);
    connect(&stallTimer_, &QTimer::timeout, this, &SSEReplyStream::stall);
    stallTimer_.start();
  }
}

SSEReplyStream::~SSEReplyStream() {
  stopReading();
}

void SSEReplyStream::stopReading() {
  stopped_ = true;
  stallTimer_.stop();
  if (!reply_) return;
  // A transfer still running is cut off when its reply goes. Not aborted: a failure Qt already
  // queued for the reply would then be a second error, which Qt warns of. Until it goes it is
  // its session's again, so a session that goes first takes it along.
  reply_->disconnect(this);
  if (QNetworkAccessManager* session = reply_->manager()) reply_->setParent(session);
  reply_->deleteLater();
}

void SSEReplyStream::end(const SSEReplyEnd& end) {
  if (std::exchange(ended_, true)) return;
  stopReading();
  deleteLater();
  // The event handler may be running (it ended the stream); it stays until the stream goes.
  const auto onEnd = std::exchange(handlers_.onEnd, {});
  if (onEnd) onEnd(end);
}

void SSEReplyStream::reportEnd(const SSEReplyEnd& end) {
  if (std::exchange(ended_, true)) return;
  stallTimer_.stop();
  const auto onEnd = std::exchange(handlers_.onEnd, {});
  if (onEnd) onEnd(end);
}

void SSEReplyStream::stopAfterEnd() {
  stopReading();
  deleteLater();
}

void SSEReplyStream::cancel() {
  ended_ = true;
  handlers_.onEnd = {};
  stopReading();
  deleteLater();
}

void SSEReplyStream::readStatus() {
  if (statusRead_ || !reply_) return;
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return;
  statusRead_ = true;
  httpStatus_ = status.toInt();
}

void SSEReplyStream::receive() {
  if (!reply_ || stopped_) return;
  if (stallTimer_.interval() > 0 && !ended_) stallTimer_.start();
  readStatus();
  const QByteArray bytes = reply_->readAll();
  if (!successStatus(httpStatus_)) {
    errorBody_.append(bytes.left(maxErrorBodyBytes - errorBody_.size()));
    return;
  }
  const QPointer<SSEReplyStream> self(this);
  for (const QByteArray& line : lines_.append(bytes)) {
    // Blanks around a line are no part of it (a server that indents its lines).
    const SSELineBuffer::DataLine data = SSELineBuffer::parseDataLine(line.trimmed());
    if (data.kind != SSELineBuffer::DataLine::Kind::event) {
      if (const std::optional<QString> dropped = SSELineBuffer::droppedLineMessage(data))
        if (handlers_.onDroppedLine) handlers_.onDroppedLine(*dropped);
      continue;
    }
    sawEvent_ = true;
    if (handlers_.onEvent) handlers_.onEvent(data.object);
    // A handler may have ended the stream, or the chat and with it this stream.
    if (!self || stopped_) return;
  }
  if (lines_.pending().size() <= maxLineBytes) return;
  if (ended_)
    stopAfterEnd();
  else
    end({SSEReplyEnd::Kind::failed, -1, texts_.overflow});
}

void SSEReplyStream::stall() {
  end({SSEReplyEnd::Kind::stalled, -1, texts_.stalled});
}

void SSEReplyStream::finish() {
  if (stopped_ || !reply_) return;
  if (ended_) {
    stopAfterEnd();
    return;
  }
  readStatus();
  if (!lines_.pending().isEmpty() && handlers_.onDroppedLine)
    handlers_.onDroppedLine(QStringLiteral("流结束时有一段没等到换行的残帧，已丢弃 bytes=") +
                            QString::number(lines_.pending().size()));
  const QNetworkReply::NetworkError error = reply_->error();
  // Statuses of 400 and more come back as errors too; only the transfer's own failures count.
  const bool transportFailed = error != QNetworkReply::NoError &&
                               (!statusRead_ || error < QNetworkReply::ContentAccessDenied);
  if (transportFailed) {
    // cancel() never gets here; Qt ends a transfer that timed out as cancelled.
    end({SSEReplyEnd::Kind::failed, -1,
         error == QNetworkReply::OperationCanceledError ? texts_.stalled : reply_->errorString()});
    return;
  }
  if (successStatus(httpStatus_)) {
    end({SSEReplyEnd::Kind::completed, -1, {}});
    return;
  }
  errorBody_.append(reply_->readAll().left(maxErrorBodyBytes - errorBody_.size()));
  const QString body =
      strictUtf8(errorBody_).value_or(QStringLiteral("HTTP ") + QString::number(httpStatus_));
  end({SSEReplyEnd::Kind::failed, httpStatus_,
       texts_.httpError ? texts_.httpError(httpStatus_, body) : body});
}
