#include "chat/engine/WebSocketChatService.h"

#include "chat/engine/AttachmentUpload.h"
#include "chat/engine/AttachmentUploadBatch.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/EngineTurnLog.h"
#include "core/MainThreadCheck.h"

#include <QNetworkRequest>

// The attachments of a turn go to object storage before its request, which then names them by
// address; a failed upload without a video sends small attachments inline instead.

void WebSocketChatService::uploadAttachmentsThen(const QList<MessageAttachment>& attachments,
                                                 const QString& msgId,
                                                 const std::optional<QString>& sessionId,
                                                 std::function<void(const UploadedURLs&)> send) {
  VELTO_EXPECT_MAIN_THREAD();
  QList<MessageAttachment> candidates;
  qint64 bytes = 0;
  int videos = 0;
  for (const MessageAttachment& attachment : attachments) {
    if (attachment.assetRef || attachment.image.data.isEmpty()) continue;
    candidates.append(attachment);
    bytes += attachment.image.data.size();
    if (AttachmentUpload::isVideoMimeType(attachment.image.mimeType)) ++videos;
  }
  if (candidates.isEmpty()) {
    send({});
    return;
  }
  // A turn stopped before its uploads began costs no traffic.
  if (sessionId && !rounds_.isLive(*sessionId, msgId)) {
    EngineTurnLog::info(
        QStringLiteral("⏹ 附件直传期间本轮已结束，不再发送 msgId=") +
        EngineTurnLog::shortId(msgId));
    return;
  }
  for (const MessageAttachment& candidate : std::as_const(candidates)) {
    const MessageImage& image = candidate.image;
    if (!AttachmentUpload::isVideoMimeType(image.mimeType)) continue;
    const std::optional<QString> tooLarge = AttachmentUpload::videoTooLargeMessage(
        image.fileName.value_or(QString()).isEmpty() ? QStringLiteral("视频") : *image.fileName,
        image.data.size());
    if (!tooLarge) continue;
    EngineTurnLog::warn(QStringLiteral("🛑 视频超限，本轮不发 msgId=") +
                        EngineTurnLog::shortId(msgId) + QStringLiteral(" bytes=") +
                        QString::number(image.data.size()));
    abortTurn(*tooLarge, msgId, sessionId);
    return;
  }

  EngineTurnLog::info(QStringLiteral("📤 附件预签名直传 count=%1 video=%2 bytes=%3 msgId=%4")
                          .arg(candidates.size())
                          .arg(videos)
                          .arg(bytes)
                          .arg(EngineTurnLog::shortId(msgId)));
  if (sessionId) {
    if (SessionStream* record = rounds_.record(*sessionId)) record->uploadingAttachments = true;
  }
  const qsizetype count = candidates.size();
  AttachmentUploadBatch::run(
      candidates, env_.endpoint,
      // Each step of the upload (the file's transfer, its commit) goes out only while the
      // turn's owner is signed in: a commit after a sign-out would carry the next user's token.
      [self = QPointer(this), owner = workOwner()](
          const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body,
          std::chrono::milliseconds timeout,
          std::function<void(const ChatServiceReply&)> completion) {
        if (self && self->ownsWork(owner)) {
          self->sendWithDeadline(request, verb, body, timeout, std::move(completion));
          return;
        }
        completion(ChatServiceReply{.transportError = QStringLiteral("owner changed")});
      },
      [self = QPointer(this), owner = workOwner(), msgId, sessionId, count, videos, bytes,
       send = std::move(send)](const AttachmentUploadResult& outcome) {
        if (!self || !self->ownsWork(owner)) return;
        const QString mid = EngineTurnLog::shortId(msgId);
        if (sessionId) {
          SessionStream* const it = self->rounds_.record(*sessionId);
          if (!it || it->msgId != msgId) {
            EngineTurnLog::info(
                QStringLiteral("⏹ 附件直传期间本轮已结束，不再发送 msgId=") +
                mid);
            return;
          }
          it->uploadingAttachments = false;
          it->startedAt = self->nowMSecs();
          self->armPreflightWatchdog(*sessionId, msgId);
        }
        switch (outcome.kind) {
          case AttachmentUploadResult::Kind::uploaded:
            EngineTurnLog::info(
                QStringLiteral("📤 附件直传完成 %1/%2").arg(outcome.uploaded.size()).arg(count));
            send(outcome.uploaded);
            return;
          case AttachmentUploadResult::Kind::quotaExceeded:
            EngineTurnLog::warn(QStringLiteral("🛑 附件被存储配额拦下 msgId=") + mid);
            self->abortTurn(outcome.message, msgId, sessionId);
            return;
          case AttachmentUploadResult::Kind::failed:
            if (videos > 0) {
              EngineTurnLog::warn(
                  QStringLiteral("🛑 含视频的附件直传失败，本轮不发：") +
                  outcome.message + QStringLiteral(" detail=") +
                  outcome.detail.value_or(QStringLiteral("-")));
              self->abortTurn(AttachmentUpload::videoSendFailedMessage(outcome.detail), msgId,
                              sessionId);
              return;
            }
            if (bytes > ChatEngineTimings::inlineFallbackByteLimit) {
              EngineTurnLog::warn(
                  QStringLiteral("🛑 附件直传失败且附件过大，本轮不发：") +
                  outcome.message + QStringLiteral(" bytes=") + QString::number(bytes));
              self->abortTurn(AttachmentUpload::uploadFailedText, msgId, sessionId);
              return;
            }
            EngineTurnLog::warn(QStringLiteral("⚠️ 附件直传失败，回落 base64：") +
                                outcome.message);
            send({});
            return;
        }
      });
}
