#include "chat/engine/ImageDecode.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace ImageDecode {

QImage decodeFitting(const QByteArray& data, int maxEdge) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(allocationLimitMB);
  const QSize size = reader.size();
  const bool larger = size.isValid() && std::max(size.width(), size.height()) > maxEdge;
  if (larger) reader.setScaledSize(size.scaled(maxEdge, maxEdge, Qt::KeepAspectRatio));
  QImage image = reader.read();
  // A format that does not tell its size before decoding is scaled after it.
  if (!image.isNull() && std::max(image.width(), image.height()) > maxEdge)
    image = image.scaled(maxEdge, maxEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

QImage decodeFull(const QByteArray& data) {
  QBuffer buffer;
  buffer.setData(data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(allocationLimitMB);
  return reader.read();
}

}  // namespace ImageDecode
