#include "ui/ImageExportCodec.h"

#include "core/AppLogger.h"
#include "core/RedactURLForLog.h"
#include "platform/ReplySizeCap.h"
#include "ui/SniffImageMIME.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QUrl>

namespace {

bool isExportableAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace

std::optional<QString> ImageExportCodec::stripProcessingQuery(const QString& address) {
  QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || !isExportableAddress(url)) return std::nullopt;
  if (url.hasQuery()) {
    QStringList kept;
    const QStringList items = url.query(QUrl::FullyEncoded).split(u'&');
    for (const QString& item : items) {
      const QString name = QUrl::fromPercentEncoding(item.section(u'=', 0, 0).toUtf8());
      if (name.toLower() != QLatin1String("x-oss-process")) kept.append(item);
    }
    url.setQuery(kept.isEmpty() ? QString() : kept.join(u'&'), QUrl::StrictMode);
  }
  if (!url.isValid()) return std::nullopt;
  return url.toString(QUrl::FullyEncoded);
}

void ImageExportCodec::downloadAsync(const QString& address, QNetworkAccessManager& session,
                                     DownloadCompletion completion) {
  const std::optional<QString> stripped = stripProcessingQuery(address);
  if (!stripped) {
    completion(Failure::badURL());
    return;
  }
  QNetworkRequest request(QUrl(*stripped, QUrl::StrictMode));
  request.setTransferTimeout(downloadTimeoutMSecs);
  QNetworkReply* reply = session.get(request);
  ReplySizeCap::apply(reply, ReplySizeCap::imageMaxBytes);
  QObject::connect(
      reply, &QNetworkReply::finished, reply, [reply, completion = std::move(completion)] {
        reply->deleteLater();
        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = statusValue.isValid() ? statusValue.toInt() : 0;
        // HTTP error statuses also come as reply errors; those are told by status.
        if (reply->error() != QNetworkReply::NoError &&
            (status == 0 || reply->error() < QNetworkReply::ContentAccessDenied)) {
          completion(Failure::network(ReplySizeCap::failure(reply).value_or(reply->errorString())));
          return;
        }
        if (status != 0 && (status < 200 || status > 299)) {
          completion(Failure::http(status));
          return;
        }
        const QByteArray body = reply->readAll();
        if (body.isEmpty()) {
          completion(Failure::emptyBody());
          return;
        }
        if (!sniffImageMIME(body)) {
          // The media type alone, without parameters such as the charset.
          const QString declared = reply->header(QNetworkRequest::ContentTypeHeader)
                                       .toString()
                                       .section(u';', 0, 0)
                                       .trimmed();
          completion(Failure::notAnImage(declared.toLower()));
          return;
        }
        completion(body);
      });
}

std::optional<OssDownloadFormat> ImageExportCodec::formatForMIME(const QByteArray& bytes) {
  const std::optional<QString> mime = sniffImageMIME(bytes);
  if (mime == QLatin1String("image/jpeg")) return OssDownloadFormat::jpg;
  if (mime == QLatin1String("image/png")) return OssDownloadFormat::png;
  if (mime == QLatin1String("image/webp")) return OssDownloadFormat::webp;
  return std::nullopt;
}

ImageExportCodec::BytesResult ImageExportCodec::encode(const QByteArray& bytes,
                                                       OssDownloadFormat format) {
  return encode(bytes, format, QImageWriter::supportedImageFormats());
}

ImageExportCodec::BytesResult ImageExportCodec::encode(const QByteArray& bytes,
                                                       OssDownloadFormat format,
                                                       const QList<QByteArray>& writableFormats) {
  if (!sniffImageMIME(bytes)) return Failure::notAnImage({});
  if (formatForMIME(bytes) == format) return bytes;

  QByteArray source = bytes;
  QBuffer input(&source);
  QImageReader reader(&input);
  reader.setDecideFormatFromContent(true);
  // Only the first frame: an animated GIF or WebP becomes a still.
  const QImage image = reader.read();
  if (image.isNull()) return Failure::decodeFailed();

  const QByteArray type = OssDownloadFormats::contentType(format);
  if (!writableFormats.contains(type)) return Failure::encoderUnavailable(format);

  QImage toWrite = image;
  int quality = -1;
  if (format == OssDownloadFormat::jpg) {
    const std::optional<QImage> flattened = flattenOnWhite(image);
    if (!flattened) return Failure::encodeFailed(format);
    toWrite = *flattened;
    quality = lossyQuality;
  } else if (format == OssDownloadFormat::webp) {
    quality = lossyQuality;
  }

  QByteArray encoded;
  QBuffer output(&encoded);
  output.open(QIODevice::WriteOnly);
  QImageWriter writer(&output, type);
  writer.setQuality(quality);
  if (!writer.write(toWrite) || encoded.isEmpty()) return Failure::encodeFailed(format);
  return encoded;
}

std::optional<QImage> ImageExportCodec::flattenOnWhite(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  QImage flattened(image.size(), QImage::Format_RGB32);
  if (flattened.isNull()) return std::nullopt;
  // Every colour space of this Qt is an RGB one.
  flattened.setColorSpace(image.colorSpace().isValid() ? image.colorSpace()
                                                       : QColorSpace(QColorSpace::SRgb));
  flattened.fill(Qt::white);
  QPainter painter(&flattened);
  painter.drawImage(QPoint(0, 0), image);
  painter.end();
  return flattened;
}

QString ImageExportCodec::failureDescription(const Failure& failure) {
  switch (failure.kind) {
    case Failure::Kind::network:
      return QStringLiteral("下载失败（") + failure.text + QStringLiteral("）");
    case Failure::Kind::http:
      return QStringLiteral("下载失败（HTTP %1）").arg(failure.status);
    case Failure::Kind::notAnImage:
      return QStringLiteral("这个地址给回来的不是图片（响应自称 ") +
             (failure.text.isEmpty() ? QStringLiteral("类型未知") : failure.text) +
             QStringLiteral("）");
    case Failure::Kind::encoderUnavailable:
      return QStringLiteral("本机系统不支持编码为 ") +
             OssDownloadFormats::displayName(failure.format);
    case Failure::Kind::encodeFailed:
      return QStringLiteral("转成 %1 失败").arg(OssDownloadFormats::displayName(failure.format));
    case Failure::Kind::writeFailed:
      return QStringLiteral("写入文件失败（") + failure.text + QStringLiteral("）");
    case Failure::Kind::badURL:
      return QStringLiteral("图片地址不对");
    case Failure::Kind::emptyBody:
      return QStringLiteral("下载回来是空的");
    case Failure::Kind::decodeFailed:
      return QStringLiteral("图片解码失败");
  }
  return {};
}

void ImageExportCodec::reportFailure(const Failure& failure, const QString& address) {
  reportFailure(failureDescription(failure), address);
}

void ImageExportCodec::reportFailure(const QString& description, const QString& address) {
  if (bubblePresenter)
    bubblePresenter(QStringLiteral("图片没保存：") + description, BubbleColor::error,
                    failureBubbleSeconds);
  const QUrl url(address, QUrl::StrictMode);
  const std::optional<QUrl> logged =
      url.isValid() && !url.scheme().isEmpty() ? std::optional<QUrl>(url) : std::nullopt;
  AppLogger::shared().log(QStringLiteral("ImageExport"),
                          QStringLiteral("导出失败：") + description + QStringLiteral(" url=") +
                              redactURLForLog(logged),
                          AppLogger::Level::warn);
}
