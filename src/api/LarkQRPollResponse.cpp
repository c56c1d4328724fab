#include "api/LarkQRPollResponse.h"

#include "core/JsonRead.h"

std::optional<LarkQRPollResponse> LarkQRPollResponse::fromJson(const QJsonObject& data) {
  const auto status = JsonRead::string(data, QStringLiteral("status"));
  if (!status) return std::nullopt;
  const auto text = [&data](const char* key) { return JsonRead::string(data, QLatin1String(key)); };
  return LarkQRPollResponse{*status,
                            text("device_token"),
                            text("device_id"),
                            text("user_name"),
                            text("user_union_id"),
                            text("avatar_url"),
                            text("tenant_name"),
                            text("error")};
}
