#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A file format an image can be saved in; the raw value is also the file extension.
enum class OssDownloadFormat { jpg, webp, png };

namespace OssDownloadFormats {

// Every format, in the order jpg, webp, png.
QList<OssDownloadFormat> allCases();
// "jpg", "webp", "png".
QString rawValue(OssDownloadFormat format);
// Exactly the three lower-case raw values make a format.
std::optional<OssDownloadFormat> fromRawValue(const QString& text);
// "JPG", "WEBP", "PNG", as the failure texts name them.
QString displayName(OssDownloadFormat format);
// The image writer's name of the format ("jpeg", "webp", "png").
QByteArray contentType(OssDownloadFormat format);

}  // namespace OssDownloadFormats
