#include "ui/OssDownloadFormat.h"

#include "core/EnumTable.h"

namespace {

// The formats in the order jpg, webp, png, with their raw value and the image writer's name.
constexpr EnumRow<OssDownloadFormat, 2> kFormats[] = {
    {OssDownloadFormat::jpg, {"jpg", "jpeg"}},
    {OssDownloadFormat::webp, {"webp", "webp"}},
    {OssDownloadFormat::png, {"png", "png"}},
};

}  // namespace

namespace OssDownloadFormats {

QList<OssDownloadFormat> allCases() {
  return enumValues(kFormats);
}

QString rawValue(OssDownloadFormat format) {
  const auto* row = enumRow(kFormats, format);
  return row ? QString::fromLatin1(row->texts[0]) : QString();
}

std::optional<OssDownloadFormat> fromRawValue(const QString& text) {
  for (OssDownloadFormat format : allCases())
    if (rawValue(format) == text) return format;
  return std::nullopt;
}

QString displayName(OssDownloadFormat format) {
  return rawValue(format).toUpper();
}

QByteArray contentType(OssDownloadFormat format) {
  const auto* row = enumRow(kFormats, format);
  return row ? QByteArray(row->texts[1]) : QByteArray();
}

}  // namespace OssDownloadFormats
