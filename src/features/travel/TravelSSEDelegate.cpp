#include "features/travel/TravelSSEDelegate.h"

#include "core/JsonRead.h"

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

TravelSSEDelegate::TravelSSEDelegate(QNetworkReply* reply, Callbacks callbacks)
    : reply_(reply), callbacks_(std::move(callbacks)) {
  reply->setParent(this);
  // The status comes with the headers, before any byte of the body.
  connect(reply, &QNetworkReply::metaDataChanged, this, &TravelSSEDelegate::readStatus);
  connect(reply, &QNetworkReply::readyRead, this, &TravelSSEDelegate::receive);
  connect(reply, &QNetworkReply::finished, this, &TravelSSEDelegate::finish);
}

TravelSSEDelegate::~TravelSSEDelegate() {
  if (reply_) {
    reply_->disconnect(this);
    if (!reply_->isFinished()) reply_->abort();
  }
}

void TravelSSEDelegate::cancel() {
  cancelled_ = true;
  if (reply_) {
    reply_->disconnect(this);
    if (!reply_->isFinished()) reply_->abort();
  }
  deleteLater();
}

void TravelSSEDelegate::readStatus() {
  if (statusRead_ || !reply_) return;
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return;
  statusRead_ = true;
  httpStatus_ = status.toInt();
}

void TravelSSEDelegate::receive() {
  if (!reply_ || cancelled_) return;
  readStatus();
  const QByteArray bytes = reply_->readAll();
  if (httpStatus_ != 200) {
    errorBody_.append(bytes.left(maxErrorBodyBytes - errorBody_.size()));
    return;
  }
  lineBuffer_.append(bytes);
  qsizetype start = 0;
  const QPointer<TravelSSEDelegate> self(this);
  for (qsizetype end = lineBuffer_.indexOf('\n', start); end >= 0;
       end = lineBuffer_.indexOf('\n', start)) {
    const QByteArray line = lineBuffer_.mid(start, end - start);
    start = end + 1;
    handleLine(line);
    // A callback may have ended the conversation and, with it, this stream.
    if (!self || cancelled_) return;
  }
  lineBuffer_.remove(0, start);
  if (lineBuffer_.size() > maxLineBytes) {
    lineBuffer_.clear();
    fail(TravelError{-1, QStringLiteral("回复格式异常，已停止接收")});
    if (reply_) reply_->disconnect(this);
    if (reply_ && !reply_->isFinished()) reply_->abort();
    deleteLater();
  }
}

void TravelSSEDelegate::handleLine(const QByteArray& bytes) {
  const std::optional<QString> decoded = strictUtf8(bytes);
  if (!decoded) return;
  const QString line = decoded->trimmed();
  if (!line.startsWith(QStringLiteral("data: "))) return;
  const std::optional<QJsonObject> event = JsonRead::parseObject(line.mid(6).toUtf8());
  if (!event) return;
  const std::optional<QString> type = JsonRead::string(*event, QStringLiteral("type"));
  if (!type) return;
  if (*type == QLatin1String("chunk")) {
    const std::optional<QString> content = JsonRead::string(*event, QStringLiteral("content"));
    if (content && callbacks_.onChunk) callbacks_.onChunk(*content);
  } else if (*type == QLatin1String("usage")) {
    const qint64 input = JsonRead::integer(*event, QStringLiteral("input_tokens")).value_or(0);
    const qint64 output = JsonRead::integer(*event, QStringLiteral("output_tokens")).value_or(0);
    if (input < 1 && output < 1) return;
    if (callbacks_.onUsage) callbacks_.onUsage(input, output);
  } else if (*type == QLatin1String("error")) {
    fail(TravelError{
        -1,
        JsonRead::string(*event, QStringLiteral("content")).value_or(QStringLiteral("处理失败"))});
  }
}

void TravelSSEDelegate::fail(const TravelError& error) {
  if (std::exchange(done_, true)) return;
  if (callbacks_.onError) callbacks_.onError(error);
}

void TravelSSEDelegate::finish() {
  deleteLater();
  if (cancelled_ || !reply_) return;
  readStatus();
  const QNetworkReply::NetworkError error = reply_->error();
  // Statuses of 400 and more come back as errors too; only the transfer's own failures count.
  const bool transportFailed = error != QNetworkReply::NoError &&
                               (!statusRead_ || error < QNetworkReply::ContentAccessDenied);
  if (transportFailed) {
    // Our own cancel() never gets here; Qt ends a transfer that timed out as cancelled.
    fail(TravelError{-1, error == QNetworkReply::OperationCanceledError ? QStringLiteral("请求超时")
                                                                        : reply_->errorString()});
    return;
  }
  if (httpStatus_ == 200) {
    if (std::exchange(done_, true)) return;
    if (callbacks_.onComplete) callbacks_.onComplete();
    return;
  }
  errorBody_.append(reply_->readAll().left(maxErrorBodyBytes - errorBody_.size()));
  const QString body =
      strictUtf8(errorBody_).value_or(QStringLiteral("HTTP ") + QString::number(httpStatus_));
  fail(TravelError{httpStatus_, QStringLiteral("De-Dirod 返回错误：") + body.left(100)});
}
