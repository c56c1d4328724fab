#include "office/presentation/DeDirodSSEDelegate.h"

#include "core/JsonRead.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QStringDecoder>

namespace {

std::optional<QString> strictUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace

DeDirodSSEDelegate::DeDirodSSEDelegate(QNetworkReply* reply, Callbacks callbacks,
                                       TokenCounters counters)
    : reply_(reply), callbacks_(std::move(callbacks)), counters_(std::move(counters)) {
  reply->setParent(this);
  connect(reply, &QNetworkReply::metaDataChanged, this, &DeDirodSSEDelegate::readStatus);
  connect(reply, &QNetworkReply::readyRead, this, &DeDirodSSEDelegate::handleReceived);
  connect(reply, &QNetworkReply::finished, this, &DeDirodSSEDelegate::finish);
}

DeDirodSSEDelegate::~DeDirodSSEDelegate() {
  if (reply_) {
    reply_->disconnect(this);
    if (!reply_->isFinished()) reply_->abort();
  }
}

QString DeDirodSSEDelegate::overflowText() {
  return QStringLiteral("SSE 响应超出 10 MB 上限，请重试");
}

void DeDirodSSEDelegate::cancel() {
  cancelled_ = true;
  if (reply_) {
    reply_->disconnect(this);
    if (!reply_->isFinished()) reply_->abort();
  }
  deleteLater();
}

void DeDirodSSEDelegate::readStatus() {
  if (statusRead_ || !reply_) return;
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return;
  statusRead_ = true;
  httpStatus_ = status.toInt();
}

void DeDirodSSEDelegate::handleReceived() {
  if (!reply_ || cancelled_) return;
  readStatus();
  const QByteArray bytes = reply_->readAll();
  if (httpStatus_ != 200) {
    if (errorBody_.size() < maxErrorBodyBytes) errorBody_.append(bytes);
    return;
  }
  if (overflowed_) return;
  rawBuffer_.append(bytes);
  if (rawBuffer_.size() > maxBufferedBytes) {
    rawBuffer_.clear();
    overflowed_ = true;
    deliverError(PPTError{-1, overflowText()});
    return;
  }
  const QPointer<DeDirodSSEDelegate> self(this);
  qsizetype start = 0;
  for (qsizetype end = rawBuffer_.indexOf('\n'); end >= 0; end = rawBuffer_.indexOf('\n', start)) {
    const QByteArray line = rawBuffer_.mid(start, end - start);
    start = end + 1;
    handleLine(line);
    // A callback may have cancelled the stream (a reset of the chat).
    if (!self || cancelled_) return;
  }
  rawBuffer_.remove(0, start);
}

void DeDirodSSEDelegate::handleLine(QByteArray line) {
  if (line.endsWith('\r')) line.chop(1);
  const std::optional<QString> text = strictUtf8(line);
  if (!text || !text->startsWith(QStringLiteral("data: "))) return;
  const std::optional<QJsonObject> event = JsonRead::parseObject(text->mid(6).toUtf8());
  if (!event) return;
  const std::optional<QString> type = JsonRead::string(*event, QStringLiteral("type"));
  if (!type) return;
  if (*type == QLatin1String("chunk")) {
    const std::optional<QString> content = JsonRead::string(*event, QStringLiteral("content"));
    if (errored_ || !content) return;
    if (callbacks_.onChunk) callbacks_.onChunk(*content);
  } else if (*type == QLatin1String("usage")) {
    const qint64 input = JsonRead::integer(*event, QStringLiteral("input_tokens")).value_or(0);
    const qint64 output = JsonRead::integer(*event, QStringLiteral("output_tokens")).value_or(0);
    if (input < 1 && output < 1) return;
    if (counters_) counters_(input, output);
    if (callbacks_.onUsage) callbacks_.onUsage(input, output);
  } else if (*type == QLatin1String("error")) {
    errored_ = true;
    deliverError(PPTError{
        -1, JsonRead::string(*event, QStringLiteral("content")).value_or(QStringLiteral("处理失败"))});
  }
}

void DeDirodSSEDelegate::deliverError(const PPTError& error) {
  if (completed_) return;
  completed_ = true;
  if (callbacks_.onError) callbacks_.onError(error);
}

void DeDirodSSEDelegate::finish() {
  deleteLater();
  if (cancelled_ || !reply_) return;
  readStatus();
  const QNetworkReply::NetworkError error = reply_->error();
  // Statuses of 400 and more come back as errors too; only the transfer's own failures count.
  const bool transportFailed =
      error != QNetworkReply::NoError && (!statusRead_ || error < QNetworkReply::ContentAccessDenied);
  if (transportFailed) {
    // Qt reports its transfer time-out as a cancellation; only cancel() ends silently.
    deliverError(PPTError{-1, error == QNetworkReply::OperationCanceledError
                                  ? QStringLiteral("请求超时")
                                  : reply_->errorString()});
    return;
  }
  if (httpStatus_ == 200) {
    if (completed_) return;
    completed_ = true;
    if (callbacks_.onComplete) callbacks_.onComplete();
    return;
  }
  if (errorBody_.size() < maxErrorBodyBytes) errorBody_.append(reply_->readAll());
  const QString body = strictUtf8(errorBody_).value_or(QStringLiteral("HTTP ") +
                                                      QString::number(httpStatus_));
  deliverError(PPTError{httpStatus_, QStringLiteral("De-Dirod 返回错误 ") +
                                         QString::number(httpStatus_) + QStringLiteral("：") +
                                         body.left(100)});
}
