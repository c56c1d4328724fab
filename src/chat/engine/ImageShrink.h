#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QImage;

// Keeps every image that enters a message small enough to send inline or upload: data above
// the keep limit is re-encoded as JPEG at falling sizes until one fits the accept limit.
namespace ImageShrink {

struct Limits {
  qsizetype keepAtMost = 15 * 1024 * 1024;
  qsizetype acceptAtMost = 14 * 1024 * 1024;
};

// The data itself, or a JPEG re-encoding of it. Data that is no image, small enough, cannot be
// decoded, or has no re-encoding that fits comes back unchanged. Safe on any thread.
QByteArray shrinkImageDataIfNeeded(const QByteArray& data, const QString& mimeType,
                                   const Limits& limits = {});

// Whether shrinkImageDataIfNeeded would decode and re-encode this data (the slow case).
bool needsShrinking(const QByteArray& data, const QString& mimeType, const Limits& limits = {});

// The image at most `maxEdge` pixels on its longer side (never enlarged, never below one pixel
// on a side), as JPEG of the given quality from 0 to 1; none when drawing or encoding fails.
std::optional<QByteArray> downscaleImageData(const QImage& image, double quality, double maxEdge);

}  // namespace ImageShrink
