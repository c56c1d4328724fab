#pragma once

#include <QString>

#include <optional>

class QJsonObject;

// The service's answer to the start of a Feishu QR-code login.
struct LarkQRStartResponse {
  QString sessionId;
  QString verificationUrl;
  // Seconds the QR code stays valid.
  qint64 expiresIn = 600;

  // From the reply's "data": none without a string "session_id" or "verification_url".
  static std::optional<LarkQRStartResponse> fromJson(const QJsonObject& data);

  friend bool operator==(const LarkQRStartResponse&, const LarkQRStartResponse&) = default;
};
