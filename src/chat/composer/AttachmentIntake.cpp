#include "chat/composer/AttachmentIntake.h"

#include "chat/engine/AttachmentUpload.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>

namespace AttachmentIntake {

namespace {

constexpr qint64 kMebibyte = 1024 * 1024;

QString extensionOf(const QString& path) {
  return QFileInfo(path).suffix().toLower();
}

}  // namespace

std::optional<QString> videoMimeTypeForFile(const QString& path) {
  static const QHash<QString, QString> videos{
      {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
      {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
      {QStringLiteral("webm"), QStringLiteral("video/webm")},
      {QStringLiteral("m4v"), QStringLiteral("video/x-m4v")},
      {QStringLiteral("avi"), QStringLiteral("video/x-msvideo")},
      {QStringLiteral("mkv"), QStringLiteral("video/x-matroska")},
  };
  const auto it = videos.constFind(extensionOf(path));
  if (it == videos.cend()) return std::nullopt;
  return *it;
}

QString mimeTypeForFile(const QString& path) {
  if (const std::optional<QString> video = videoMimeTypeForFile(path)) return *video;
  static const QHash<QString, QString> types{
      {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
      {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
      {QStringLiteral("png"), QStringLiteral("image/png")},
      {QStringLiteral("gif"), QStringLiteral("image/gif")},
      {QStringLiteral("webp"), QStringLiteral("image/webp")},
      {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
      {QStringLiteral("txt"), QStringLiteral("text/plain")},
      {QStringLiteral("md"), QStringLiteral("text/plain")},
      {QStringLiteral("csv"), QStringLiteral("text/csv")},
      {QStringLiteral("xlsx"),
       QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")},
      {QStringLiteral("xls"), QStringLiteral("application/vnd.ms-excel")},
      {QStringLiteral("docx"),
       QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")},
      {QStringLiteral("doc"), QStringLiteral("application/msword")},
      {QStringLiteral("pptx"),
       QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation")},
      {QStringLiteral("ppt"), QStringLiteral("application/vnd.ms-powerpoint")},
  };
  return types.value(extensionOf(path), QStringLiteral("application/octet-stream"));
}

std::optional<QString> checkVideoFile(const QString& path) {
  if (!videoMimeTypeForFile(path)) return std::nullopt;
  const QFileInfo info(path);
  const qint64 size = info.exists() ? info.size() : 0;
  return AttachmentUpload::videoTooLargeMessage(info.fileName(), size);
}

QString fileTooLargeMessage(const QString& name, qint64 bytes) {
  const qint64 mebibytes = (bytes + kMebibyte - 1) / kMebibyte;
  return QStringLiteral("文件「") + name + QStringLiteral("」有 ") + QString::number(mebibytes) +
         QStringLiteral("MB，太大了：单个附件不超过 ") +
         QString::number(attachmentByteCap / kMebibyte) + QStringLiteral("MB，没有附加。");
}

FileRead readAttachmentFile(const QString& path, qint64 cap) {
  FileRead result;
  const QFileInfo info(path);
  // Only a regular file is read: a pipe or a device would block or never end.
  if (!info.isFile()) return result;
  const auto refuse = [&](qint64 size) {
    result.kind = FileRead::Kind::tooLarge;
    result.message = fileTooLargeMessage(info.fileName(), size);
    return result;
  };
  if (info.size() > cap) return refuse(info.size());
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return result;
  // The size is checked again while reading: the file may grow after the look.
  QByteArray bytes = file.read(cap + 1);
  if (file.error() != QFileDevice::NoError) return result;
  if (bytes.size() > cap) return refuse(bytes.size());
  result.kind = FileRead::Kind::read;
  result.bytes = std::move(bytes);
  return result;
}

std::optional<QByteArray> pngData(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return std::nullopt;
  return bytes;
}

}  // namespace AttachmentIntake
