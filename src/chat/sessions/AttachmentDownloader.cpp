#include "chat/sessions/AttachmentDownloader.h"

#include "chat/engine/MessageAttachment.h"
#include "chat/sessions/HistoryMainThread.h"
#include "chat/sessions/HistoryReply.h"
#include "chat/sessions/HistoryTrace.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/Guarded.h"
#include "core/MainThreadCheck.h"
#include "platform/ReplySizeCap.h"

#include <QMetaEnum>
#include <QNetworkRequest>
#include <QSet>

#include <algorithm>

namespace {

const QString kAttachTag = QStringLiteral("AttachDL");

void attachLog(const QString& message) {
  AppLogger::shared().log(kAttachTag, message);
}

QString attachTail(const PendingAttachmentDownload& record) {
  return QStringLiteral("url=…") + HistoryTrace::urlTail(record.url);
}

// Object stores and portals answer a refused or missing file with a page of their own; such a
// page is not the file, whatever status came with it.
bool attachIsErrorPage(const QByteArray& contentType, const QString& expectedMime) {
  static const QSet<QString> pageTypes{
      QStringLiteral("text/html"), QStringLiteral("application/xhtml+xml"),
      QStringLiteral("application/xml"), QStringLiteral("text/xml"),
      QStringLiteral("application/json")};
  const QString type =
      QString::fromLatin1(contentType).section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  return pageTypes.contains(type) && type != expectedMime.trimmed().toLower();
}

bool attachSucceeded(const HistoryReply& reply, const QString& expectedMime) {
  const int status = reply.response.status;
  return !reply.response.transportError && status >= 200 && status <= 299 &&
         !reply.response.body.isEmpty() &&
         !attachIsErrorPage(reply.header("Content-Type"), expectedMime);
}

QString attachErrorName(const HistoryReply& reply) {
  if (!reply.response.transportError) return QStringLiteral("-");
  const char* name =
      QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply.transportError);
  return name ? QString::fromLatin1(name) : QString::number(static_cast<int>(reply.transportError));
}

// A file other than an image still shows as a card with its name when its bytes never came.
bool attachIsCardable(const PendingAttachmentDownload& record) {
  return !record.mime.startsWith(QLatin1String("image/")) && (record.fileName || record.localPath);
}

MessageAttachment::Source attachSource(const PendingAttachmentDownload& record,
                                       const QByteArray& bytes) {
  MessageAttachment::Source source;
  source.data = bytes;
  source.mimeType = record.mime;
  source.fileName = record.fileName;
  source.localPath = record.localPath;
  source.ossUrl = record.url;
  source.remoteSize = record.size;
  if (record.rowAnchor && !record.rowAnchor->isEmpty()) source.rowAnchor = record.rowAnchor;
  return source;
}

}  // namespace

AttachmentDownloader::AttachmentDownloader(QNetworkAccessManager& session, ShownMessages shown,
                                           DelayScheduler schedule,
                                           std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent),
      session_(session),
      shown_(std::move(shown)),
      schedule_(std::move(schedule)),
      timeout_(timeout) {}

void AttachmentDownloader::download(const QList<PendingAttachmentDownload>& records,
                                    const QString& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  for (const PendingAttachmentDownload& record : records) {
    const QUrl url(record.url, QUrl::StrictMode);
    // Only the object store's web addresses: a row must not make the app read a local file or
    // speak another protocol.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
      attachLog(QStringLiteral("bad-url msg=%1 url=%2")
                    .arg(HistoryTrace::msg(record.msgId), HistoryTrace::urlTail(record.url, 40)));
      continue;
    }
    request({record, url, sessionId, 1});
  }
}

void AttachmentDownloader::request(const Job& job) {
  // A plain GET: the object store's address is signed, the service's headers do not belong there.
  HistoryReply::get(
      session_, QNetworkRequest(job.url), timeout_, ReplySizeCap::imageMaxBytes,
      guarded(this, [this, job](const HistoryReply& reply) { handleReply(job, reply); }));
}

void AttachmentDownloader::handleReply(const Job& job, const HistoryReply& reply) {
  if (attachSucceeded(reply, job.record.mime)) {
    attachInBackground(job, reply.response.body);
    return;
  }
  if (job.attempt > static_cast<int>(retryDelays.size())) {
    giveUp(job, reply);
    return;
  }
  const std::chrono::milliseconds delay = retryDelays.at(job.attempt - 1);
  attachLog(QStringLiteral("retry#%1 in %2s code=%3 bytes=%4 err=%5 %6")
                .arg(job.attempt)
                .arg(QString::number(delay.count() / 1000.0, 'f', 1))
                .arg(reply.response.status)
                .arg(reply.response.body.size())
                .arg(attachErrorName(reply), attachTail(job.record)));
  Job next = job;
  ++next.attempt;
  HistoryMainThread::after(schedule_, this, delay, guarded(this, [this, next] { request(next); }));
}

void AttachmentDownloader::giveUp(const Job& job, const HistoryReply& reply) {
  const bool cardable = attachIsCardable(job.record);
  attachLog(QStringLiteral("give-up after %1 tries code=%2 bytes=%3 cardable=%4 %5")
                .arg(job.attempt)
                .arg(reply.response.status)
                .arg(reply.response.body.size())
                .arg(cardable ? QStringLiteral("true") : QStringLiteral("false"),
                     attachTail(job.record)));
  if (!cardable) return;
  // The card shows the file's name only: whatever the failed reply brought is not the file.
  land(job, MessageAttachment::make(attachSource(job.record, {})), 0);
}

void AttachmentDownloader::attachInBackground(const Job& job, const QByteArray& bytes) {
  runInBackground(
      BackgroundPool::ui, this,
      [job, bytes] { return MessageAttachment::make(attachSource(job.record, bytes)); },
      [this, job, received = bytes.size()](const MessageAttachment& attachment) {
        land(job, attachment, received);
      });
}

void AttachmentDownloader::land(const Job& job, const MessageAttachment& attachment,
                                qsizetype receivedBytes) {
  const QString msg = HistoryTrace::msg(job.record.msgId);
  const QString dropped =
      QStringLiteral("dropped (会话已切/消息不在列表) msg=%1 %2").arg(msg, attachTail(job.record));
  // Judged now, not when the download started: the user may have left the session meanwhile.
  if (shown_.currentSessionId() != job.sessionId) {
    attachLog(dropped);
    return;
  }
  QList<ChatMessage> messages = shown_.messages();
  const auto message = std::find_if(messages.begin(), messages.end(), [&job](const ChatMessage& m) {
    return m.id == job.record.msgId;
  });
  if (message == messages.end()) {
    attachLog(dropped);
    return;
  }
  const bool alreadyThere = std::any_of(
      message->images.cbegin(), message->images.cend(),
      [&job](const MessageAttachment& image) { return image.image.ossUrl == job.record.url; });
  if (alreadyThere) {
    attachLog(QStringLiteral("dup-skip msg=%1 %2").arg(msg, attachTail(job.record)));
    return;
  }
  message->images.append(attachment);
  const qsizetype imageCount = message->images.size();
  shown_.setMessages(messages);
  attachLog(QStringLiteral("ok bytes=%1 msg=%2 nowImages=%3 %4")
                .arg(receivedBytes)
                .arg(msg)
                .arg(imageCount)
                .arg(attachTail(job.record)));
}
