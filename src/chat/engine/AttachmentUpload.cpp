#include "chat/engine/AttachmentUpload.h"

#include "chat/engine/ChatEngineTimings.h"
#include "core/JsonRead.h"

#include <QSet>
#include <QUuid>

const QString AttachmentUpload::storageFullText = QStringLiteral(
    "存储空间已满，无法再上传新文件。可以到「我的资料库」删掉不用的内容腾出空间。"
    "（AI 生成不受影响，照常可用）");

const QString AttachmentUpload::uploadFailedText =
    QStringLiteral("附件上传失败，这条没发出去。请检查网络后重新发送。");

namespace {

constexpr qint64 attachmentRulesMebibyte = 1024 * 1024;

std::optional<QString> attachmentRulesNonEmpty(const QJsonObject& object, const QString& key) {
  std::optional<QString> value = JsonRead::string(object, key);
  if (value && value->isEmpty()) return std::nullopt;
  return value;
}

bool attachmentRulesUsableURL(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

}  // namespace

QJsonObject AttachmentUpload::presignBody(const MessageImage& attachment) {
  const bool image = attachment.mimeType.startsWith(QLatin1String("image/"));
  const QString fileName = attachment.fileName && !attachment.fileName->isEmpty()
                               ? *attachment.fileName
                               : chatImageFileName(attachment.mimeType);
  return QJsonObject{{"type", image ? "chat_image" : "document"},
                     {"fileName", fileName},
                     {"mimeType", attachment.mimeType},
                     {"fileSize", qint64(attachment.data.size())}};
}

std::variant<AttachmentUpload::PutTarget, AttachmentUploadResult>
AttachmentUpload::readPresignReply(const ChatServiceReply& reply) {
  if (reply.transportError) {
    return AttachmentUploadResult::failed(QStringLiteral("presign: ") + *reply.transportError);
  }
  const std::optional<QJsonObject> object = JsonRead::parseObject(reply.body);
  const QJsonObject body = object.value_or(QJsonObject());
  // Storage is full when the error code says so, or on a 413 that names no other cause: a 413
  // with another code (a file too large, say) is an ordinary failure.
  const std::optional<QByteArray> errorCode = reply.headerIfSent("X-Error-Code");
  const bool storageFull = errorCode ? *errorCode == "storage_quota_exceeded" : reply.status == 413;
  if (storageFull) {
    return AttachmentUploadResult::quotaExceeded(
        attachmentRulesNonEmpty(body, QStringLiteral("detail"))
            .value_or(attachmentRulesNonEmpty(body, QStringLiteral("message"))
                          .value_or(storageFullText)));
  }
  if (reply.status == 200) {
    const std::optional<QJsonObject> data = JsonRead::object(body, QStringLiteral("data"));
    const std::optional<QString> uploadURL =
        data ? JsonRead::string(*data, QStringLiteral("uploadUrl")) : std::nullopt;
    const std::optional<QString> ossURL =
        data ? JsonRead::string(*data, QStringLiteral("ossUrl")) : std::nullopt;
    if (JsonRead::integer(body, QStringLiteral("code")) == 0 && uploadURL && ossURL) {
      const QUrl url(*uploadURL, QUrl::StrictMode);
      if (!attachmentRulesUsableURL(url)) return AttachmentUploadResult::failed("bad upload url");
      return PutTarget{url, *ossURL, JsonRead::integer(*data, QStringLiteral("uploadId"))};
    }
    // HTTP went well; what failed is the reply's own envelope.
    const std::optional<qint64> code = JsonRead::integer(body, QStringLiteral("code"));
    if (code != 0)
      return AttachmentUploadResult::failed(
          QStringLiteral("presign code ") +
          (code ? QString::number(*code) : QStringLiteral("missing")));
    return AttachmentUploadResult::failed(QStringLiteral("presign reply without upload target"));
  }
  std::optional<QString> detail;
  if (reply.status >= 400 && reply.status <= 499) {
    detail = JsonRead::string(body, QStringLiteral("detail"));
  }
  return AttachmentUploadResult::failed(
      QStringLiteral("presign http ") + QString::number(reply.status), detail);
}

QString AttachmentUpload::chatImageFileName(const QString& mimeType) {
  QString extension;
  if (mimeType == QLatin1String("image/png")) {
    extension = QStringLiteral("png");
  } else if (mimeType == QLatin1String("image/jpeg") || mimeType == QLatin1String("image/jpg")) {
    extension = QStringLiteral("jpg");
  } else if (mimeType == QLatin1String("image/webp")) {
    extension = QStringLiteral("webp");
  } else if (mimeType == QLatin1String("image/gif")) {
    extension = QStringLiteral("gif");
  } else {
    const QStringList parts = mimeType.split(u'/', Qt::SkipEmptyParts);
    extension = parts.isEmpty() ? QStringLiteral("bin") : parts.constLast();
  }
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8);
  return QStringLiteral("chat-") + id + u'.' + extension;
}

bool AttachmentUpload::isVideoMimeType(const QString& mimeType) {
  static const QSet<QString> videos{
      QStringLiteral("video/mp4"),       QStringLiteral("video/quicktime"),
      QStringLiteral("video/webm"),      QStringLiteral("video/x-m4v"),
      QStringLiteral("video/x-msvideo"), QStringLiteral("video/x-matroska"),
  };
  return videos.contains(mimeType.toLower());
}

QString AttachmentUpload::videoLimitText() {
  return QStringLiteral("单个视频不超过 ") +
         QString::number(ChatEngineTimings::videoLimitMegabytes) + QStringLiteral("MB、") +
         QString::number(ChatEngineTimings::videoLimitMinutes) + QStringLiteral(" 分钟");
}

std::optional<QString> AttachmentUpload::videoTooLargeMessage(const QString& name, qint64 bytes) {
  if (bytes <= ChatEngineTimings::videoByteLimit) return std::nullopt;
  const qint64 mebibytes = (bytes + attachmentRulesMebibyte - 1) / attachmentRulesMebibyte;
  return QStringLiteral("视频「") + name + QStringLiteral("」有 ") + QString::number(mebibytes) +
         QStringLiteral("MB，太大了：") + videoLimitText() +
         QStringLiteral("，请压缩或剪短后再发。");
}

QString AttachmentUpload::videoSendFailedMessage(const std::optional<QString>& detail) {
  if (detail && !detail->isEmpty()) return QStringLiteral("视频没能发出：") + *detail;
  return QStringLiteral("视频上传失败，没有发出。请检查网络后重新发送（") + videoLimitText() +
         QStringLiteral("）。");
}
