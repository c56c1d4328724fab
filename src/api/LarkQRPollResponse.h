#pragma once

#include <QString>

#include <optional>

class QJsonObject;

// One answer of the QR login poll. The client passes `status` on uninterpreted; the login
// acts on "success", "failed" and "expired".
struct LarkQRPollResponse {
  QString status;
  std::optional<QString> deviceToken;
  std::optional<QString> deviceId;
  std::optional<QString> userName;
  std::optional<QString> userUnionId;
  std::optional<QString> avatarUrl;
  std::optional<QString> tenantName;
  std::optional<QString> error;

  // From the reply's "data": none without a string "status"; an optional field is present
  // when its value is a string, the empty string included.
  static std::optional<LarkQRPollResponse> fromJson(const QJsonObject& data);

  friend bool operator==(const LarkQRPollResponse&, const LarkQRPollResponse&) = default;
};
