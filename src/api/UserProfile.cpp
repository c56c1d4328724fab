#include "api/UserProfile.h"

#include "core/JsonRead.h"

UserProfile UserProfile::fromJson(const QJsonObject& data) {
  const auto nonEmpty = [&data](const char* key) -> std::optional<QString> {
    auto value = JsonRead::string(data, QLatin1String(key));
    if (value && value->isEmpty()) return std::nullopt;
    return value;
  };
  return UserProfile{nonEmpty("user_name"), nonEmpty("avatar_url"), nonEmpty("tenant_cu")};
}
