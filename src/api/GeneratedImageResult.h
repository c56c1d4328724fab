#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

class QJsonObject;

// An image the service generated: where it stored it, or the image itself.
struct GeneratedImageResult {
  QString mimeType = QStringLiteral("image/jpeg");
  std::optional<QUrl> ossURL;  // exactly one of ossURL and imageData is set
  std::optional<QByteArray> imageData;

  bool operator==(const GeneratedImageResult&) const = default;

  // "oss_url" when it forms an http(s) URL with a host, else "image_base64" when it is strict
  // Base64; none when the reply carries neither. The media type is "mime_type", else "image/jpeg".
  static std::optional<GeneratedImageResult> fromJson(const QJsonObject& json);
};
