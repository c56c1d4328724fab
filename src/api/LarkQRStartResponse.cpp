#include "api/LarkQRStartResponse.h"

#include "core/JsonRead.h"

std::optional<LarkQRStartResponse> LarkQRStartResponse::fromJson(const QJsonObject& data) {
  const auto sessionId = JsonRead::string(data, QStringLiteral("session_id"));
  const auto verificationUrl = JsonRead::string(data, QStringLiteral("verification_url"));
  if (!sessionId || !verificationUrl) return std::nullopt;
  return LarkQRStartResponse{*sessionId, *verificationUrl,
                             JsonRead::integer(data, QStringLiteral("expires_in")).value_or(600)};
}
