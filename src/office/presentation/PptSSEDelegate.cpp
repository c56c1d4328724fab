#include "office/presentation/PptSSEDelegate.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QStringDecoder>

PptSSEDelegate::PptSSEDelegate(QNetworkReply* reply, FrameHandler onFrame, EndHandler onEnd)
    : reply_(reply), onFrame_(std::move(onFrame)), onEnd_(std::move(onEnd)) {
  reply->setParent(this);
  connect(reply, &QNetworkReply::readyRead, this, &PptSSEDelegate::handleReceived);
  connect(reply, &QNetworkReply::finished, this, &PptSSEDelegate::finish);
}

PptSSEDelegate::~PptSSEDelegate() {
  if (reply_) {
    reply_->disconnect(this);
    if (!reply_->isFinished()) reply_->abort();
  }
}

void PptSSEDelegate::stop() {
  onFrame_ = {};
  onEnd_ = {};
  if (reply_) {
    reply_->disconnect(this);
    if (!reply_->isFinished()) reply_->abort();
  }
  deleteLater();
}

void PptSSEDelegate::handleReceived() {
  if (!reply_) return;
  buffer_.append(reply_->readAll());
  const QPointer<PptSSEDelegate> self(this);
  qsizetype start = 0;
  for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n', start)) {
    const QByteArray line = buffer_.mid(start, end - start);
    start = end + 1;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(line);
    if (decoder.hasError() || !text.startsWith(QStringLiteral("data: "))) continue;
    const QJsonDocument document = QJsonDocument::fromJson(text.mid(6).toUtf8());
    if (!document.isObject()) continue;
    sawEvent_ = true;
    if (onFrame_) onFrame_(document.object());
    if (!self || !reply_) return;
  }
  buffer_.remove(0, start);
  if (buffer_.size() > maxLineBytes) {
    buffer_.clear();
    tooLong_ = true;
    if (!reply_->isFinished()) reply_->abort();
  }
}

void PptSSEDelegate::finish() {
  deleteLater();
  if (!reply_) return;
  const EndHandler onEnd = std::move(onEnd_);
  onFrame_ = {};
  onEnd_ = {};
  if (!onEnd) return;
  QString reason = QStringLiteral("stream closed");
  if (tooLong_) {
    reason = QStringLiteral("事件行超出 10 MB 上限");
  } else if (const QNetworkReply::NetworkError error = reply_->error();
             error != QNetworkReply::NoError &&
             error < QNetworkReply::ContentAccessDenied) {
    reason = reply_->errorString();
  }
  onEnd(reason);
}
