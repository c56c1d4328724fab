#include "chat/engine/ImageShrink.h"

#include "chat/engine/ImageDecode.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

struct ShrinkTry {
  double quality;
  double maxEdge;
};

constexpr ShrinkTry kShrinkTries[] = {{0.85, 8192}, {0.85, 6144}, {0.85, 4096}, {0.7, 3072}};

bool isImageType(const QString& mimeType) {
  // Case-sensitive on purpose: the types come from our own pickers and the service, always
  // in lower case, and anything else is passed through untouched.
  return mimeType.startsWith(QLatin1String("image/"));
}

int scaledSide(int side, double scale) {
  return std::max(1, static_cast<int>(std::lround(side * scale)));
}

}  // namespace

namespace ImageShrink {

bool needsShrinking(const QByteArray& data, const QString& mimeType, const Limits& limits) {
  return isImageType(mimeType) && data.size() > limits.keepAtMost;
}

QByteArray shrinkImageDataIfNeeded(const QByteArray& data, const QString& mimeType,
                                   const Limits& limits) {
  if (!needsShrinking(data, mimeType, limits)) return data;
  // Decoded no larger than the first try needs, so a photo of any size fits the memory it may take.
  const QImage image = ImageDecode::decodeFitting(data, int(kShrinkTries[0].maxEdge));
  if (image.isNull()) return data;
  for (const ShrinkTry& attempt : kShrinkTries) {
    const std::optional<QByteArray> jpeg =
        downscaleImageData(image, attempt.quality, attempt.maxEdge);
    if (jpeg && jpeg->size() <= limits.acceptAtMost) return *jpeg;
  }
  return data;
}

std::optional<QByteArray> downscaleImageData(const QImage& image, double quality, double maxEdge) {
  const int width = image.width();
  const int height = image.height();
  if (width < 1 || height < 1) return std::nullopt;
  const double scale = std::min(1.0, maxEdge / std::max(width, height));
  QImage target(scaledSide(width, scale), scaledSide(height, scale),
                QImage::Format_ARGB32_Premultiplied);
  if (target.isNull()) return std::nullopt;
  target.fill(Qt::transparent);
  {
    QPainter painter(&target);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(target.rect(), image);
  }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
  if (!writer.write(target)) return std::nullopt;
  return jpeg;
}

}  // namespace ImageShrink
