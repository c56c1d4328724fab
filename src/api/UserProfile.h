#pragma once

#include <QString>

#include <optional>

class QJsonObject;

// The signed-in user's name and avatar and the tenant's union id, as far as the service
// knows them. The default (all absent) is what every failed fetch reports.
struct UserProfile {
  std::optional<QString> userName;
  std::optional<QString> avatarURL;
  std::optional<QString> tenantUnionId;

  // From the reply's "data": "user_name", "avatar_url" and "tenant_cu", each present only
  // as a non-empty string.
  static UserProfile fromJson(const QJsonObject& data);

  friend bool operator==(const UserProfile&, const UserProfile&) = default;
};
