#include "api/QRStartResponse.h"

#include "core/JsonRead.h"

std::optional<QRStartResponse> QRStartResponse::fromJson(const QJsonObject& data) {
  const auto appId = JsonRead::string(data, QStringLiteral("app_id"));
  if (!appId || appId->isEmpty()) return std::nullopt;
  return QRStartResponse{
      *appId, JsonRead::stringOr(data, QStringLiteral("brand"), QStringLiteral("feishu"))};
}
