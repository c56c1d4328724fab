#include "api/Tenant.h"

#include "core/JsonRead.h"

std::optional<Tenant> Tenant::fromJson(const QJsonObject& json) {
  const auto code = JsonRead::string(json, QStringLiteral("tenant_code"));
  const auto name = JsonRead::string(json, QStringLiteral("tenant_name"));
  if (!code || !name) return std::nullopt;
  return Tenant{*code, *name};
}
