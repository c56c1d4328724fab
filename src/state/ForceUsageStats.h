#pragma once

#include <optional>

class QJsonObject;

// Today's credit figures of the signed-in user.
struct ForceUsageStats {
  std::optional<qint64> dailyForceLimit;
  std::optional<qint64> dailyForceRemaining;
  qint64 effectiveBalance = 0;
  qint64 creditForce = 0;
  bool isSufficient = true;
  qint64 todayForceUsed = 0;
  double todayCNYUsed = 0;
  qint64 todayCallCount = 0;
  std::optional<bool> isUnlimited;

  // From the "data" object of the today-usage reply; every key is optional.
  static ForceUsageStats fromJson(const QJsonObject& data);

  friend bool operator==(const ForceUsageStats&, const ForceUsageStats&) = default;
};
