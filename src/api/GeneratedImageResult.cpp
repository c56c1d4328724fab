#include "api/GeneratedImageResult.h"

#include "core/JsonRead.h"

std::optional<GeneratedImageResult> GeneratedImageResult::fromJson(const QJsonObject& json) {
  GeneratedImageResult image;
  image.mimeType = JsonRead::stringOr(json, QStringLiteral("mime_type"), image.mimeType);

  if (const std::optional<QString> oss = JsonRead::string(json, QStringLiteral("oss_url"))) {
    const QUrl url(*oss, QUrl::StrictMode);
    // The address is loaded later; a file: or data: one would be served without the network.
    const bool isWeb =
        url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
    if (url.isValid() && isWeb && !url.host().isEmpty()) {
      image.ossURL = url;
      return image;
    }
  }
  if (const std::optional<QString> base64 =
          JsonRead::string(json, QStringLiteral("image_base64"))) {
    QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(base64->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && base64->size() % 4 == 0) {
      image.imageData = std::move(decoded.decoded);
      return image;
    }
  }
  return std::nullopt;
}
