#include "state/ForceUsageStats.h"

#include "core/JsonRead.h"

ForceUsageStats ForceUsageStats::fromJson(const QJsonObject& data) {
  const QJsonObject balance =
      JsonRead::object(data, QStringLiteral("balance")).value_or(QJsonObject());
  ForceUsageStats stats;
  stats.dailyForceLimit = JsonRead::integer(data, QStringLiteral("daily_force_limit"));
  stats.dailyForceRemaining = JsonRead::integer(data, QStringLiteral("daily_force_remaining"));
  stats.effectiveBalance =
      JsonRead::integer(balance, QStringLiteral("effective_balance")).value_or(0);
  stats.creditForce = JsonRead::integer(balance, QStringLiteral("credit_force")).value_or(0);
  stats.isSufficient = JsonRead::boolean(balance, QStringLiteral("is_sufficient")).value_or(true);
  stats.todayForceUsed = JsonRead::integer(data, QStringLiteral("today_force_used")).value_or(0);
  stats.todayCNYUsed = JsonRead::lenientNumber(data.value(QStringLiteral("today_cny_used")));
  stats.todayCallCount = JsonRead::integer(data, QStringLiteral("today_call_count")).value_or(0);
  stats.isUnlimited = JsonRead::boolean(data, QStringLiteral("is_unlimited"));
  return stats;
}
