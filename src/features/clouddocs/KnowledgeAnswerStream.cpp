#include "features/clouddocs/KnowledgeAnswerStream.h"

#include "core/AppLogger.h"
#include "core/JsonRead.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace {

void streamWarn(const QString& message) {
  AppLogger::shared().log(QStringLiteral("KnowledgeSSE"), message, AppLogger::Level::warn);
}

}  // namespace

KnowledgeAnswerStream::KnowledgeAnswerStream(QNetworkReply* reply, QObject* parent)
    : QObject(parent), reply_(reply) {
  reply_->setParent(this);
  connect(reply_, &QNetworkReply::readyRead, this, &KnowledgeAnswerStream::readAvailable);
  connect(reply_, &QNetworkReply::finished, this, &KnowledgeAnswerStream::completed);
}

void KnowledgeAnswerStream::cancel() {
  cancelled_ = true;
  reply_->abort();
}

std::optional<int> KnowledgeAnswerStream::errorStatus() const {
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid() || (status.toInt() >= 200 && status.toInt() < 300)) return std::nullopt;
  return status.toInt();
}

void KnowledgeAnswerStream::readAvailable() {
  const QByteArray bytes = reply_->readAll();
  // An error page is no event stream; its status ends the answer.
  if (cancelled_ || errorStatus()) return;
  for (const QByteArray& line : lines_.append(bytes)) {
    const SSELineBuffer::DataLine data = SSELineBuffer::parseDataLine(line);
    if (data.kind == SSELineBuffer::DataLine::Kind::event) {
      handleEvent(data.object);
    } else if (const std::optional<QString> dropped = SSELineBuffer::droppedLineMessage(data)) {
      streamWarn(QStringLiteral("⚠️ ") + *dropped);
    }
  }
}

void KnowledgeAnswerStream::handleEvent(const QJsonObject& event) {
  const std::optional<QString> type = JsonRead::string(event, QStringLiteral("type"));
  if (!type) return;
  if (*type == QLatin1String("chunk")) {
    if (const std::optional<QString> piece = JsonRead::string(event, QStringLiteral("content")))
      if (onChunk) onChunk(*piece);
  } else if (*type == QLatin1String("done")) {
    finish(onDone);
  } else if (*type == QLatin1String("error")) {
    const QString text =
        JsonRead::string(event, QStringLiteral("content")).value_or(QStringLiteral("未知错误"));
    finish([error = onError, text] {
      if (error) error(text);
    });
  }
}

void KnowledgeAnswerStream::completed() {
  // The reader goes once its ending (queued before this) has run.
  QTimer::singleShot(0, this, &QObject::deleteLater);
  if (!lines_.pending().isEmpty()) {
    streamWarn(
        QStringLiteral("⚠️ 流结束时有一段没等到换行的残帧，已丢弃 bytes=") +
        QString::number(lines_.pending().size()));
  }
  if (cancelled_) return;
  if (const std::optional<int> status = errorStatus()) {
    finish([error = onError, text = QStringLiteral("请求失败（HTTP %1）").arg(*status)] {
      if (error) error(text);
    });
    return;
  }
  if (reply_->error() != QNetworkReply::NoError) {
    finish([error = onError, text = reply_->errorString()] {
      if (error) error(text);
    });
    return;
  }
  finish(onDone);
}

void KnowledgeAnswerStream::finish(std::function<void()> ending) {
  QTimer::singleShot(0, this, [this, ending = std::move(ending)] {
    if (finished_ || cancelled_) return;
    finished_ = true;
    if (ending) ending();
  });
}
