#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>

#include <cstdlib>

// `image` written in `format` ("png", "jpeg", "gif", "tiff", ...), at `quality` when given.
inline QByteArray encodedImage(const QImage& image, const char* format, int quality = -1) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  writer.write(image);
  return bytes;
}

inline QImage filledImage(int width, int height, const QColor& color,
                          QImage::Format format = QImage::Format_ARGB32) {
  QImage image(width, height, format);
  image.fill(color);
  return image;
}

// Opaque noise, which no encoder can shrink much: large files from small pictures.
inline QImage noiseImage(int width, int height, quint32 seed = 7) {
  QImage image(width, height, QImage::Format_ARGB32);
  QRandomGenerator random(seed);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) row[x] = random.generate() | 0xff000000u;
  }
  return image;
}

// `top` (with its alpha) painted over the opaque `base`.
inline QColor composited(const QColor& base, const QColor& top) {
  const qreal a = top.alphaF();
  return QColor::fromRgbF(base.redF() * (1 - a) + top.redF() * a,
                          base.greenF() * (1 - a) + top.greenF() * a,
                          base.blueF() * (1 - a) + top.blueF() * a);
}

// Whether two colours differ by at most `tolerance` in each channel.
inline bool nearlyEqual(const QColor& a, const QColor& b, int tolerance = 2) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// A GIF of one red pixel (Qt writes no GIFs).
inline QByteArray onePixelGif() {
  static const unsigned char bytes[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01,
                                        0x00, 0x80, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01,
                                        0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
  return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}
