#include "chat/engine/ChatStreamTransfer.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/RoundKeeper.h"
#include "chat/engine/WebSocketChatService.h"
#include "core/AppLogger.h"
#include "platform/HttpStreamSocket.h"

#include <QTimer>

namespace {

const QString chatTransferTag = QStringLiteral("SSEStream");
const QString chatTransferTimedOut = QStringLiteral("The request timed out.");

void chatTransferWarn(const QString& message) {
  AppLogger::shared().log(chatTransferTag, message, AppLogger::Level::warn);
}

}  // namespace

ChatStreamTransfer::ChatStreamTransfer(WebSocketChatService& engine, RoundKeeper& rounds,
                                       ChatStreamRequest request, QString msgId,
                                       std::optional<QString> sessionId, int attempt,
                                       int maxRetries, OwnerStamp owner)
    : engine_(&engine), rounds_(&rounds) {
  end_.owner = std::move(owner);
  end_.msgId = std::move(msgId);
  end_.sessionId = std::move(sessionId);
  end_.request = std::move(request);
  end_.attempt = attempt;
  end_.maxRetries = maxRetries;
}

void ChatStreamTransfer::start(QNetworkCookieJar* cookies, std::chrono::milliseconds stallTimeout) {
  // A turn's reply comes in hundreds of small pieces: read on this thread, each costs one read,
  // where Qt's network thread took several, a wake-up of its own and a queued call back.
  auto* stream = new HttpStreamSocket(engine_.data());
  stream_ = stream;
  // The stream notes when its last bytes came and looks again when the timeout could have
  // passed, rather than re-arming a timer at every piece.
  stallTimeout_ = stallTimeout;
  sinceLastBytes_.start();
  stallCheck_ = new QTimer(stream);
  stallCheck_->setSingleShot(true);
  QObject::connect(stallCheck_, &QTimer::timeout, stream, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->checkStall();
  });
  stallCheck_->start(stallTimeout);
  // The stream's connections hold the transfer until it has finished.
  const std::shared_ptr<ChatStreamTransfer> self = shared_from_this();
  QObject::connect(stream, &HttpStreamSocket::activity, stream, [self] { self->noteBytes(); });
  QObject::connect(stream, &HttpStreamSocket::headersReceived, stream,
                   [self] { self->readResponseHeaders(); });
  QObject::connect(stream, &HttpStreamSocket::readyRead, stream, [self, stream] {
    self->readResponseHeaders();
    self->consume(stream->readAll());
  });
  QObject::connect(stream, &HttpStreamSocket::finished, stream, [self] { self->complete(); });
  stream->send(end_.request.request, "POST", end_.request.body, cookies);
}

void ChatStreamTransfer::noteBytes() {
  sinceLastBytes_.restart();
}

// Ends the transfer as aborted, with the stream's own failure.
void ChatStreamTransfer::checkStall() {
  if (ended_ || !stream_ || !stallCheck_) return;
  const auto quiet = std::chrono::milliseconds(sinceLastBytes_.elapsed());
  if (quiet < stallTimeout_) {
    stallCheck_->start(stallTimeout_ - quiet);
    return;
  }
  stream_->abort();
}

void ChatStreamTransfer::expire() {
  if (ended_ || !stream_) return;
  expired_ = true;
  stream_->abort();
}

void ChatStreamTransfer::cancel() {
  if (ended_) return;
  end_.cancelled = true;
  if (stream_) stream_->abort();
}

void ChatStreamTransfer::readResponseHeaders() {
  if (headersRead_ || !stream_ || stream_->status() == 0) return;
  headersRead_ = true;
  end_.httpStatus = stream_->status();
  end_.roundInFlight = stream_->rawHeader("X-Round-In-Flight") == "1";
  end_.roundDuplicate = RoundDuplicate::parse(*stream_);
  end_.batchCancelled = stream_->rawHeader("X-Batch-Cancelled") == "1";
}

void ChatStreamTransfer::consume(const QByteArray& chunk) {
  if (chunk.isEmpty() || ended_) return;
  if (!engine_) return;
  if (end_.sessionId) rounds_->noteStreamBytes(*end_.sessionId);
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
    if (!engine_ || ended_ || end_.cancelled || !engineSteps(*engine_).ownsWork(end_.owner)) return;
    end_.answered = true;
    const std::optional<QString> sessionId =
        end_.sessionId ? end_.sessionId : engine_->currentSessionId();
    if (sessionId)
      engineInside(*engine_).stream.handleSSEEvent(parsed.object, end_.msgId, *sessionId);
  }
}

void ChatStreamTransfer::complete() {
  if (ended_ || !stream_) return;
  // Disconnecting below releases the connections that hold this transfer.
  const std::shared_ptr<ChatStreamTransfer> keep = shared_from_this();
  HttpStreamSocket* stream = stream_;
  readResponseHeaders();
  consume(stream->readAll());
  ended_ = true;
  if (!end_.cancelled && stream->failure())
    end_.transportError = expired_ ? chatTransferTimedOut : *stream->failure();
  stream_ = nullptr;
  if (stallCheck_) stallCheck_->stop();
  stream->disconnect();
  stream->deleteLater();

  if (end_.httpStatus == 200 && !lineBuffer_.pending().isEmpty()) {
    chatTransferWarn(
        QStringLiteral("⚠️ 流结束时有一段没等到换行的残帧，已丢弃 bytes=") +
        QString::number(lineBuffer_.pending().size()) + QStringLiteral(" msgId=") +
        end_.msgId.left(8));
  }
  if (!engine_) return;
  // The decision runs after the stream's own signal, like every other step of the engine.
  QMetaObject::invokeMethod(
      engine_.data(),
      [engine = engine_, rounds = rounds_, end = end_] {
        if (engine) rounds->decideStreamRetryOrFinish(end);
      },
      Qt::QueuedConnection);
}
