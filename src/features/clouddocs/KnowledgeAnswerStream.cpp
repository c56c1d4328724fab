#include "features/clouddocs/KnowledgeAnswerStream.h"

#include "chat/small/SSEReplyStream.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"

#include <QTimer>

KnowledgeAnswerStream::KnowledgeAnswerStream(QNetworkReply* reply,
                                             std::chrono::milliseconds stallLimit, QObject* parent)
    : QObject(parent) {
  // An error page is no event stream; its status ends the answer.
  stream_ = new SSEReplyStream(
      reply,
      SSEReplyTexts{.overflow = QStringLiteral("回复超出 10 MB 上限，已停止接收"),
                    .httpError =
                        [](int status, const QString&) {
                          return QStringLiteral("请求失败（HTTP %1）").arg(status);
                        }},
      SSEReplyStream::Handlers{.onEvent = [this](const QJsonObject& event) { handleEvent(event); },
                               .onEnd =
                                   [this](const SSEReplyEnd& end) {
                                     // The reader goes once its ending (queued before this) has
                                     // run.
                                     QTimer::singleShot(0, this, &QObject::deleteLater);
                                     // A stall after some text keeps that text.
                                     const QString text =
                                         end.kind == SSEReplyEnd::Kind::stalled && receivedText_
                                             ? SSEReplyEnd::brokenOffText()
                                             : end.text;
                                     finish([this, end, text] {
                                       if (end.kind == SSEReplyEnd::Kind::completed) {
                                         if (onDone) onDone();
                                       } else if (onError) {
                                         onError(text);
                                       }
                                     });
                                   },
                               .onDroppedLine =
                                   [](const QString& message) {
                                     AppLogger::shared().log(QStringLiteral("KnowledgeSSE"),
                                                             QStringLiteral("⚠️ ") + message,
                                                             AppLogger::Level::warn);
                                   }},
      stallLimit);
  stream_->setParent(this);
}

void KnowledgeAnswerStream::cancel() {
  cancelled_ = true;
  if (stream_) stream_->cancel();
}

void KnowledgeAnswerStream::handleEvent(const QJsonObject& event) {
  const std::optional<QString> type = JsonRead::string(event, QStringLiteral("type"));
  if (!type) return;
  if (*type == QLatin1String("chunk")) {
    if (const std::optional<QString> piece = JsonRead::string(event, QStringLiteral("content"))) {
      receivedText_ = receivedText_ || !piece->trimmed().isEmpty();
      if (onChunk) onChunk(*piece);
    }
  } else if (*type == QLatin1String("done")) {
    // The answer has ended; the reply reads on to its end, and later pieces still show.
    finish(onDone);
  } else if (*type == QLatin1String("error")) {
    const QString text =
        JsonRead::string(event, QStringLiteral("content")).value_or(QStringLiteral("未知错误"));
    finish([error = onError, text] {
      if (error) error(text);
    });
  }
}

void KnowledgeAnswerStream::finish(std::function<void()> ending) {
  QTimer::singleShot(0, this, [this, ending = std::move(ending)] {
    if (finished_ || cancelled_) return;
    finished_ = true;
    if (ending) ending();
  });
}
