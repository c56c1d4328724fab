#pragma once

#include <QString>

#include <optional>

class QJsonObject;

// A tenant the signed-in user belongs to, as the tenant list names it.
struct Tenant {
  QString code;
  QString name;

  // None unless "tenant_code" and "tenant_name" are both strings (empty ones included).
  static std::optional<Tenant> fromJson(const QJsonObject& json);

  friend bool operator==(const Tenant&, const Tenant&) = default;
};
