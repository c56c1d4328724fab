#include "chat/engine/TaskAgentStream.h"

#include "api/ServiceEndpoint.h"
#include "chat/engine/ChatEngineTimings.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <QUuid>

namespace {

bool agentStreamIsSuccess(int status) {
  return status >= 200 && status <= 299;
}

// Qt reports HTTP error statuses as errors too; only the transfer's own failures count here.
bool agentStreamTransportFailed(QNetworkReply::NetworkError error) {
  return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

}  // namespace

std::optional<QUrl> TaskAgentStream::eventsURL(const ServiceEndpoint& endpoint) {
  return endpoint.restURL(QStringLiteral("/api/native/chat/events"));
}

QPointer<TaskAgentStream> TaskAgentStream::start(const Environment& environment,
                                                 const QJsonObject& body, EventHandler handler,
                                                 std::function<void()> endHook,
                                                 Completion completion) {
  const std::optional<QUrl> url = eventsURL(environment.endpoint);
  if (!url) {
    completion(ScheduledTaskOutcome::failed(QStringLiteral("服务地址未配置")));
    return nullptr;
  }
  auto* run = new TaskAgentStream(environment, std::move(handler), std::move(endHook),
                                  std::move(completion));
  const QPointer<TaskAgentStream> started(run);
  run->send(*url, body);
  return started;
}

QString TaskAgentStream::cancelledText() {
  return QStringLiteral("任务已取消");
}

bool TaskAgentStream::cancel() {
  if (ended_) return false;
  transportError_ = cancelledText();
  // A refusal or an error event already seen would win over the cancel in the outcome.
  httpStatus_.reset();
  tracker_ = {};
  resolve();
  return true;
}

TaskAgentStream::TaskAgentStream(const Environment& environment, EventHandler handler,
                                 std::function<void()> endHook, Completion completion)
    // The session's child: a run still streaming when the session goes is cleaned up with it.
    : QObject(&environment.session),
      env_(environment),
      handler_(std::move(handler)),
      endHook_(std::move(endHook)),
      completion_(std::move(completion)) {}

void TaskAgentStream::send(const QUrl& url, const QJsonObject& body) {
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  env_.endpoint.applyCommonHeaders(request);
  request.setRawHeader("X-Client-OS", "macos");
  request.setRawHeader("X-Request-Id",
                       QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toUtf8());
  request.setTransferTimeout(static_cast<int>(
      std::chrono::milliseconds(ChatEngineTimings::taskStreamIdleTimeout).count()));

  reply_ = env_.session.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
  connect(reply_, &QNetworkReply::metaDataChanged, this, &TaskAgentStream::readResponseHead);
  connect(reply_, &QNetworkReply::readyRead, this, &TaskAgentStream::readData);
  connect(reply_, &QNetworkReply::finished, this, &TaskAgentStream::finishReply);

  const QPointer<TaskAgentStream> self(this);
  const auto deadline = [self] {
    if (self) self->passDeadline();
  };
  if (env_.schedule)
    env_.schedule(ChatEngineTimings::taskStreamWait, deadline);
  else
    QTimer::singleShot(ChatEngineTimings::taskStreamWait, this, deadline);
}

void TaskAgentStream::readResponseHead() {
  if (ended_ || httpStatus_) return;
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return;
  httpStatus_ = status.toInt();
  if (reply_->hasRawHeader("X-Round-Duplicate"))
    duplicateKind_ = QString::fromUtf8(reply_->rawHeader("X-Round-Duplicate"));
}

void TaskAgentStream::readData() {
  if (ended_) return;
  readResponseHead();
  const QByteArray data = reply_->readAll();
  if (httpStatus_ && !agentStreamIsSuccess(*httpStatus_)) {
    // Only the start of the body is described; the rest is not kept.
    const qsizetype room = ChatEngineTimings::streamErrorBodyKeep - rejectionBytes_.size();
    if (room > 0) rejectionBytes_ += data.left(room);
    return;
  }
  for (const QByteArray& line : buffer_.append(data)) {
    const SSELineBuffer::DataLine parsed = SSELineBuffer::parseDataLine(line);
    if (parsed.kind == SSELineBuffer::DataLine::Kind::event) {
      if (handler_) handler_(parsed.object);
      tracker_.consume(parsed.object);
    } else if (const std::optional<QString> dropped = SSELineBuffer::droppedLineMessage(parsed)) {
      env_.logError(QStringLiteral("[TaskPoll] ⚠️ ") + *dropped);
    }
  }
}

void TaskAgentStream::finishReply() {
  if (ended_) return;
  readData();
  if ((!httpStatus_ || agentStreamIsSuccess(*httpStatus_)) && !buffer_.pending().isEmpty())
    env_.logError(
        QStringLiteral(
            "[TaskPoll] ⚠️ 流结束时有一段没等到换行的残帧，已丢弃 bytes=%1")
            .arg(buffer_.pending().size()));
  if (agentStreamTransportFailed(reply_->error())) {
    transportError_ = reply_->errorString();
  } else if (endHook_) {
    endHook_();
  }
  resolve();
}

void TaskAgentStream::passDeadline() {
  if (ended_) return;
  if (!transportError_) transportError_ = QStringLiteral("等待 310 秒仍未收到流结束，结果不完整");
  resolve();
}

void TaskAgentStream::resolve() {
  if (std::exchange(ended_, true)) return;
  if (reply_) {
    // A stream still running is cut off when its reply goes: its late events would change
    // nothing. Not aborted: a failure Qt already queued for the reply would then be a second
    // error, which Qt warns of.
    reply_->disconnect(this);
    reply_->deleteLater();
  }
  ScheduledTaskOutcomeTracker tracker = tracker_;
  if (httpStatus_) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    tracker.noteHTTPRejection(*httpStatus_, duplicateKind_, decoder.decode(rejectionBytes_));
  }
  const ScheduledTaskOutcome outcome = tracker.resolve(transportError_);
  deleteLater();
  completion_(outcome);
}
