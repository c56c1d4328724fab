#include "core/OAuthData.h"

#include "core/JsonRead.h"

namespace {

// Missing and null both mean "no value"; any other non-string makes the record invalid.
bool readOptional(const QJsonObject& json, const QString& key, std::optional<QString>* out) {
  const QJsonValue value = json.value(key);
  if (value.isUndefined() || value.isNull()) {
    out->reset();
    return true;
  }
  if (!value.isString()) return false;
  *out = value.toString();
  return true;
}

}  // namespace

QJsonObject OAuthData::toJson() const {
  QJsonObject json{{QStringLiteral("device_id"), deviceId},
                   {QStringLiteral("device_token"), deviceToken},
                   {QStringLiteral("user_union_id"), userUnionId},
                   {QStringLiteral("user_name"), userName}};
  if (avatarURL) json.insert(QStringLiteral("avatar_url"), *avatarURL);
  if (tenantName) json.insert(QStringLiteral("tenant_name"), *tenantName);
  return json;
}

std::optional<OAuthData> OAuthData::fromJson(const QJsonObject& json) {
  const auto deviceId = JsonRead::string(json, QStringLiteral("device_id"));
  const auto deviceToken = JsonRead::string(json, QStringLiteral("device_token"));
  const auto userUnionId = JsonRead::string(json, QStringLiteral("user_union_id"));
  const auto userName = JsonRead::string(json, QStringLiteral("user_name"));
  if (!deviceId || !deviceToken || !userUnionId || !userName) return std::nullopt;
  OAuthData data{*deviceId, *deviceToken, *userUnionId, *userName, {}, {}};
  if (!readOptional(json, QStringLiteral("avatar_url"), &data.avatarURL) ||
      !readOptional(json, QStringLiteral("tenant_name"), &data.tenantName))
    return std::nullopt;
  return data;
}
