#pragma once

#include <optional>

class QJsonObject;

// Whether the user has authorised Feishu for the current tenant, and whether the tenant has
// Feishu at all. The default is what every failed check reports.
struct FeishuAuthStatus {
  bool authorized = false;
  bool feishuAvailable = true;

  // From the reply's "data": none unless "authorized" is a Boolean; "feishu_available"
  // defaults to true.
  static std::optional<FeishuAuthStatus> fromJson(const QJsonObject& data);

  friend bool operator==(const FeishuAuthStatus&, const FeishuAuthStatus&) = default;
};
