#pragma once

#include "chat/engine/AttachmentUploadResult.h"
#include "chat/engine/ChatServiceReply.h"
#include "chat/engine/MessageAttachment.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

// The rules of putting a chat attachment into the service's object storage: the presign
// request's body and how its reply is read, the file name of an unnamed attachment, and the
// video limit with its texts.
namespace AttachmentUpload {

// The storage quota's text when the service gives none.
extern const QString storageFullText;
// The reply of a turn whose upload failed with attachments too large to send inline.
extern const QString uploadFailedText;

// Where the bytes of one attachment go, from the presign reply.
struct PutTarget {
  QUrl uploadURL;
  QString ossURL;
  std::optional<qint64> uploadId;
};

QJsonObject presignBody(const MessageImage& attachment);
// A PUT target, or the attachment's result when the presign already decided it.
std::variant<PutTarget, AttachmentUploadResult> readPresignReply(const ChatServiceReply& reply);

// "chat-" + 8 characters of a new id + the MIME type's extension.
QString chatImageFileName(const QString& mimeType);
bool isVideoMimeType(const QString& mimeType);
QString videoLimitText();
// None while the video is within the limit.
std::optional<QString> videoTooLargeMessage(const QString& name, qint64 bytes);
QString videoSendFailedMessage(const std::optional<QString>& detail);

}  // namespace AttachmentUpload
