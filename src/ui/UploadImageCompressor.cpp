#include "ui/UploadImageCompressor.h"

#include "api/ServiceRequest.h"
#include "core/JsonRead.h"
#include "core/WaitOnWorker.h"
#include "platform/SettingsStore.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QVariant>

#include <cmath>
#include <memory>

namespace {

std::optional<qint64> uploadPositiveFromDouble(double value) {
  // Beyond the range of a signed 64-bit integer a value means nothing usable.
  if (!std::isfinite(value) || value <= 0 || value >= 9.2e18) return std::nullopt;
  return static_cast<qint64>(std::trunc(value));
}

QString uploadStatusText(const QString& prefix, int status) {
  return prefix + QStringLiteral(" (status ") + QString::number(status) + u')';
}

}  // namespace

UploadImageCompressor::Limits UploadImageCompressor::limits(const QJsonObject& parameters,
                                                            const SettingsStore& settings) {
  const std::optional<qint64> triggerSetting = positiveInt(settings.value(triggerBytesKey));
  const std::optional<qint64> maxEdgeSetting = positiveInt(settings.value(maxEdgeKey));
  const std::optional<qint64> targetSetting = positiveInt(settings.value(targetBytesKey));
  const std::optional<qint64> maxEdgeParameter =
      positiveInt(parameters.value(QStringLiteral("image_max_edge")));
  const std::optional<qint64> triggerParameter =
      positiveInt(parameters.value(QStringLiteral("image_trigger_bytes")));

  Limits limits;
  limits.triggerBytes = triggerParameter.value_or(triggerSetting.value_or(limits.triggerBytes));
  limits.maxEdge =
      std::max(maxEdgeParameter.value_or(maxEdgeSetting.value_or(limits.maxEdge)), minimumMaxEdge);
  limits.targetBytes = targetSetting.value_or(limits.targetBytes);
  return limits;
}

std::optional<double> UploadImageCompressor::timeoutSeconds(const QJsonObject& parameters) {
  const QJsonValue value = parameters.value(QStringLiteral("timeout_s"));
  if (!value.isDouble() || !std::isfinite(value.toDouble())) return std::nullopt;
  return value.toDouble();
}

std::optional<qint64> UploadImageCompressor::positiveInt(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  return uploadPositiveFromDouble(value.toDouble());
}

std::optional<qint64> UploadImageCompressor::positiveInt(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
      return uploadPositiveFromDouble(value.toDouble());
    case QMetaType::QString: {
      bool isNumber = false;
      const double number = value.toString().trimmed().toDouble(&isNumber);
      if (!isNumber) return std::nullopt;
      return uploadPositiveFromDouble(number);
    }
    default:
      return std::nullopt;
  }
}

bool UploadImageCompressor::isCompressibleType(const QByteArray& format) {
  const QByteArray name = format.toLower();
  static const QList<QByteArray> refused = {"gif", "svg", "svgz", "pdf"};
  static const QList<QByteArray> accepted = {"png",  "jpeg", "jpg", "heic", "heif",
                                             "tiff", "tif",  "bmp", "webp"};
  if (refused.contains(name)) return false;
  return accepted.contains(name);
}

bool UploadImageCompressor::hasTransparency(const QImage& image) {
  if (!image.hasAlphaChannel()) return false;
  if (image.width() <= 0 || image.height() <= 0) return false;
  const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
  if (pixels.isNull()) return true;
  for (int y = 0; y < pixels.height(); ++y) {
    const uchar* row = pixels.constScanLine(y);
    for (int x = 0; x < pixels.width(); ++x)
      if (row[x * 4 + 3] != 255) return true;
  }
  return false;
}

std::optional<QByteArray> UploadImageCompressor::encode(const QImage& image,
                                                        const QByteArray& format,
                                                        std::optional<double> quality) {
  QByteArray encoded;
  QBuffer output(&encoded);
  if (!output.open(QIODevice::WriteOnly)) return std::nullopt;
  QImageWriter writer(&output, format);
  if (quality) writer.setQuality(static_cast<int>(std::lround(*quality * 100)));
  if (!writer.write(image)) return std::nullopt;
  return encoded;
}

std::optional<UploadImageCompressor::Output> UploadImageCompressor::compress(
    const QByteArray& bytes, const QString& fileName, const Limits& limits) {
  if (bytes.size() <= limits.triggerBytes) return std::nullopt;

  QByteArray source = bytes;
  QBuffer input(&source);
  QImageReader reader(&input);
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead() || !isCompressibleType(reader.format())) return std::nullopt;
  const QSize declared = reader.size();
  if (declared.width() < 1 || declared.height() < 1) return std::nullopt;

  // Decoded straight to the bounded size, never enlarged; the reader scales in the file's own
  // axes and applies the orientation afterwards.
  const qint64 longer = std::max(declared.width(), declared.height());
  const qint64 bound = std::min(limits.maxEdge, longer);
  if (bound < longer) {
    const double scale = static_cast<double>(bound) / static_cast<double>(longer);
    reader.setScaledSize(
        QSize(std::max(1, static_cast<int>(std::lround(declared.width() * scale))),
              std::max(1, static_cast<int>(std::lround(declared.height() * scale)))));
  }
  reader.setAutoTransform(true);
  const QImage thumbnail = reader.read();
  if (thumbnail.isNull()) return std::nullopt;

  std::optional<QByteArray> encoded;
  QString ending;
  QString mimeType;
  if (hasTransparency(thumbnail)) {
    encoded = encode(thumbnail, "png", std::nullopt);
    ending = QStringLiteral(".png");
    mimeType = QStringLiteral("image/png");
  } else {
    encoded = encode(thumbnail, "jpeg", limits.jpegQuality);
    if (encoded && encoded->size() > limits.targetBytes) {
      if (std::optional<QByteArray> retry = encode(thumbnail, "jpeg", limits.retryJpegQuality))
        encoded = std::move(retry);
    }
    ending = QStringLiteral(".jpg");
    mimeType = QStringLiteral("image/jpeg");
  }
  if (!encoded || encoded->size() >= bytes.size()) return std::nullopt;

  const qsizetype dot = fileName.lastIndexOf(u'.');
  const QString stem = dot > 0 ? fileName.left(dot) : fileName;
  Output output;
  output.data = *encoded;
  output.fileName = stem + ending;
  output.mimeType = mimeType;
  output.width = thumbnail.width();
  output.height = thumbnail.height();
  output.originalWidth = declared.width();
  output.originalHeight = declared.height();
  output.originalBytes = bytes.size();
  return output;
}

UploadImageCompressor::UploadOutcome UploadImageCompressor::upload(const QNetworkRequest& request,
                                                                   const QByteArray& body,
                                                                   QNetworkAccessManager& session,
                                                                   double seconds) {
  if (QThread::currentThread() == session.thread())
    return {{}, QStringLiteral("upload failed (cannot wait on the network thread)"), false};

  // Lives on the session's thread; set once the request is sent, so that the deadline can
  // cancel it.
  auto sent = std::make_shared<QPointer<QNetworkReply>>();
  const auto deadline =
      std::chrono::milliseconds(static_cast<qint64>(std::clamp(seconds * 1000.0, 0.0, 2.0e9)));
  const WaitedValue<UploadOutcome> waited = waitOnWorker<UploadOutcome>(
      session, deadline, UploadOutcome{},
      [&session, sent, request, body](std::function<void(UploadOutcome)> done) {
        *sent = session.post(request, body);
        ServiceRequest::whenFinished(*sent, [done](const ServiceResponse& response) {
          UploadReply finished{response.status, response.body, response.transportError};
          if (response.body.isEmpty()) finished.body.reset();
          done(handleUploadResponse(finished));
        });
      },
      [sent] {
        if (*sent) (*sent)->abort();
      },
      std::chrono::milliseconds(cancelGraceMSecs));
  UploadOutcome outcome = waited.value;
  if (waited.deadlinePassed) outcome.timedOut = outcome.ossRef.isEmpty();
  return outcome;
}

UploadImageCompressor::UploadOutcome UploadImageCompressor::handleUploadResponse(
    const UploadReply& reply) {
  UploadOutcome outcome;
  if (reply.transportError) {
    outcome.errorText = *reply.transportError;
    return outcome;
  }
  const bool errorStatus = reply.status != 0 && (reply.status < 200 || reply.status > 299);
  const std::optional<QJsonObject> object =
      reply.body ? JsonRead::parseObject(*reply.body) : std::nullopt;
  if (!object) {
    outcome.errorText = uploadStatusText(QStringLiteral("upload failed"), reply.status);
    return outcome;
  }
  const std::optional<QString> ossRef = JsonRead::string(*object, QStringLiteral("oss_ref"));
  const bool hasOssRef = ossRef && !ossRef->isEmpty();
  if (hasOssRef && !errorStatus) {
    outcome.ossRef = *ossRef;
  } else if (const std::optional<QString> detail =
                 JsonRead::string(*object, QStringLiteral("detail"))) {
    outcome.errorText = *detail;
  } else if (hasOssRef) {
    // A reference that came with an error status is no upload.
    outcome.errorText = uploadStatusText(QStringLiteral("upload failed"), reply.status);
  } else {
    outcome.errorText = uploadStatusText(QStringLiteral("no oss_ref"), reply.status);
  }
  return outcome;
}
