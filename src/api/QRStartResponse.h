#pragma once

#include <QString>

#include <optional>

class QJsonObject;

// The tenant's Feishu application, which the Feishu authorisation opens.
struct QRStartResponse {
  QString appId;
  QString brand = QStringLiteral("feishu");

  // From the reply's "data": none unless "app_id" is a non-empty string; "brand" defaults
  // to "feishu".
  static std::optional<QRStartResponse> fromJson(const QJsonObject& data);

  friend bool operator==(const QRStartResponse&, const QRStartResponse&) = default;
};
