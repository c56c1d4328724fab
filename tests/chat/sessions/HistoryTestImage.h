#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

// A small PNG of one colour, as a stored or inline attachment carries it.
inline QByteArray historyTestPng(const QColor& color = Qt::red, int edge = 4) {
  QImage image(edge, edge, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}
