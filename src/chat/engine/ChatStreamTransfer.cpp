#include "chat/engine/ChatStreamTransfer.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/WebSocketChatService.h"
#include "core/AppLogger.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace {

const QString chatTransferTag = QStringLiteral("SSEStream");
const QString chatTransferTimedOut = QStringLiteral("The request timed out.");

void chatTransferWarn(const QString& message) {
  AppLogger::shared().log(chatTransferTag, message, AppLogger::Level::warn);
}

// Failures of the transfer itself; Qt reports HTTP error statuses as errors too.
bool chatTransferFailed(QNetworkReply::NetworkError error, int status) {
  if (error == QNetworkReply::NoError) return false;
  return status == 0 || error < QNetworkReply::ContentAccessDenied;
}

}  // namespace

ChatStreamTransfer::ChatStreamTransfer(WebSocketChatService& engine, ChatStreamRequest request,
                                       QString msgId, std::optional<QString> sessionId, int attempt,
                                       int maxRetries, OwnerStamp owner)
    : engine_(&engine) {
  end_.owner = std::move(owner);
  end_.msgId = std::move(msgId);
  end_.sessionId = std::move(sessionId);
  end_.request = std::move(request);
  end_.attempt = attempt;
  end_.maxRetries = maxRetries;
}

void ChatStreamTransfer::start(QNetworkAccessManager& session,
                               std::chrono::milliseconds stallTimeout) {
  QNetworkReply* reply = session.post(end_.request.request, end_.request.body);
  reply_ = reply;
  // Qt's own transfer timeout re-arms a timer through a queued call at every chunk; the stream
  // notes when its last bytes came instead and looks again when the timeout could have passed.
  stallTimeout_ = stallTimeout;
  sinceLastBytes_.start();
  stallCheck_ = new QTimer(reply);
  stallCheck_->setSingleShot(true);
  QObject::connect(stallCheck_, &QTimer::timeout, reply,
                   [weak = weak_from_this()] {
                     if (const auto self = weak.lock()) self->checkStall();
                   });
  stallCheck_->start(stallTimeout);
  // The reply's connections hold the transfer until it has finished.
  const std::shared_ptr<ChatStreamTransfer> self = shared_from_this();
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [self] {
    self->noteBytes();
    self->readResponseHeaders();
  });
  QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [self] { self->noteBytes(); });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [self, reply] {
    self->noteBytes();
    self->readResponseHeaders();
    self->consume(reply->readAll());
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [self] { self->complete(); });
}

void ChatStreamTransfer::noteBytes() {
  sinceLastBytes_.restart();
}

// Ends the transfer as Qt's transfer timeout did: aborted, with the reply's own error.
void ChatStreamTransfer::checkStall() {
  if (ended_ || !reply_ || !stallCheck_) return;
  const auto quiet = std::chrono::milliseconds(sinceLastBytes_.elapsed());
  if (quiet < stallTimeout_) {
    stallCheck_->start(stallTimeout_ - quiet);
    return;
  }
  reply_->abort();
}

void ChatStreamTransfer::expire() {
  if (ended_ || !reply_) return;
  expired_ = true;
  reply_->abort();
}

void ChatStreamTransfer::cancel() {
  if (ended_) return;
  end_.cancelled = true;
  if (reply_) reply_->abort();
}

void ChatStreamTransfer::readResponseHeaders() {
  if (headersRead_ || !reply_) return;
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return;
  headersRead_ = true;
  end_.httpStatus = status.toInt();
  end_.roundInFlight = reply_->rawHeader("X-Round-In-Flight") == "1";
  end_.roundDuplicate = RoundDuplicate::parse(*reply_);
  end_.batchCancelled = reply_->rawHeader("X-Batch-Cancelled") == "1";
}

void ChatStreamTransfer::consume(const QByteArray& chunk) {
  if (chunk.isEmpty() || ended_) return;
  if (!engine_) return;
  if (end_.sessionId) engine_->noteStreamBytes(*end_.sessionId);
  // Only a 200 response is an event stream; another body is kept for its "detail".
  if (end_.httpStatus != 200) {
    if (end_.errorBody.size() < ChatEngineTimings::streamErrorBodyKeep) end_.errorBody += chunk;
    return;
  }
  const QList<QByteArray> lines = lineBuffer_.append(chunk);
  for (const QByteArray& line : lines) {
    const SSELineBuffer::DataLine parsed = SSELineBuffer::parseDataLine(line);
    if (parsed.kind != SSELineBuffer::DataLine::Kind::event) {
      if (const std::optional<QString> dropped = SSELineBuffer::droppedLineMessage(parsed)) {
        chatTransferWarn(QStringLiteral("⚠️ ") + *dropped + QStringLiteral(" msgId=") +
                         end_.msgId.left(8));
      }
      continue;
    }
    // An event may stop the round, or the engine may be gone: the rest is not delivered. Nor
    // is any event once the identity it was asked for has left.
    if (!engine_ || ended_ || end_.cancelled || !engine_->ownsWork(end_.owner)) return;
    const std::optional<QString> sessionId =
        end_.sessionId ? end_.sessionId : engine_->currentSessionId();
    if (sessionId) engine_->handleSSEEvent(parsed.object, end_.msgId, *sessionId);
  }
}

void ChatStreamTransfer::complete() {
  if (ended_ || !reply_) return;
  // Disconnecting below releases the connections that hold this transfer.
  const std::shared_ptr<ChatStreamTransfer> keep = shared_from_this();
  QNetworkReply* reply = reply_;
  readResponseHeaders();
  if (reply->isOpen()) consume(reply->readAll());
  ended_ = true;
  const int status = headersRead_ ? end_.httpStatus : 0;
  if (!end_.cancelled && chatTransferFailed(reply->error(), status)) {
    end_.transportError = expired_ ? chatTransferTimedOut : reply->errorString();
  }
  reply_ = nullptr;
  if (stallCheck_) stallCheck_->stop();
  reply->disconnect();
  reply->deleteLater();

  if (end_.httpStatus == 200 && !lineBuffer_.pending().isEmpty()) {
    chatTransferWarn(
        QStringLiteral("⚠️ 流结束时有一段没等到换行的残帧，已丢弃 bytes=") +
        QString::number(lineBuffer_.pending().size()) + QStringLiteral(" msgId=") +
        end_.msgId.left(8));
  }
  if (!engine_) return;
  // The decision runs after the reply's own signal, like every other step of the engine.
  QMetaObject::invokeMethod(
      engine_.data(),
      [engine = engine_, end = end_] {
        if (engine) engine->decideStreamRetryOrFinish(end);
      },
      Qt::QueuedConnection);
}
