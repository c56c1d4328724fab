#include "api/FeishuAuthStatus.h"

#include "core/JsonRead.h"

std::optional<FeishuAuthStatus> FeishuAuthStatus::fromJson(const QJsonObject& data) {
  const auto authorized = JsonRead::boolean(data, QStringLiteral("authorized"));
  if (!authorized) return std::nullopt;
  return FeishuAuthStatus{
      *authorized, JsonRead::boolean(data, QStringLiteral("feishu_available")).value_or(true)};
}
