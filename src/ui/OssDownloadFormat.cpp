#include "ui/OssDownloadFormat.h"

namespace OssDownloadFormats {

QList<OssDownloadFormat> allCases() {
  return {OssDownloadFormat::jpg, OssDownloadFormat::webp, OssDownloadFormat::png};
}

QString rawValue(OssDownloadFormat format) {
  switch (format) {
    case OssDownloadFormat::jpg:
      return QStringLiteral("jpg");
    case OssDownloadFormat::webp:
      return QStringLiteral("webp");
    case OssDownloadFormat::png:
      return QStringLiteral("png");
  }
  return {};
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
  switch (format) {
    case OssDownloadFormat::jpg:
      return QByteArrayLiteral("jpeg");
    case OssDownloadFormat::webp:
      return QByteArrayLiteral("webp");
    case OssDownloadFormat::png:
      return QByteArrayLiteral("png");
  }
  return {};
}

}  // namespace OssDownloadFormats
