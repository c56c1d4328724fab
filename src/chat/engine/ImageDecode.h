#pragma once

#include <QByteArray>
#include <QImage>

// Decoding of the images a chat holds. Qt refuses pictures above 128 MB decoded (a photo of
// about 33 megapixels), so these raise that limit; previews are decoded at the size they are
// shown, never at full size. Safe on any thread.
namespace ImageDecode {

// The longer side of a message's preview: the thumbnail's square at twice its edge, sharp on
// dense screens.
inline constexpr int previewEdge = 400;
// What one decode may allocate, in megabytes: a 16384 px square at four bytes a pixel.
inline constexpr int allocationLimitMB = 1024;

// The picture at most `maxEdge` pixels on its longer side (never enlarged), scaled while it is
// decoded where the format allows; null when the data is no image.
QImage decodeFitting(const QByteArray& data, int maxEdge);
// The picture at its full size; null when the data is no image or too large even so.
QImage decodeFull(const QByteArray& data);

}  // namespace ImageDecode
