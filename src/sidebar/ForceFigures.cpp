#include "sidebar/ForceFigures.h"

#include "ui/Formatting.h"

#include <algorithm>

namespace ForceFigures {

QString formatForce(qint64 amount) {
  return Formatting::integer(amount);
}

Kind classify(const std::optional<ForceUsageStats>& stats) {
  if (!stats) return Kind::absent;
  const bool unlimitedFlag = stats->isUnlimited.value_or(false);
  if (stats->dailyForceLimit && *stats->dailyForceLimit > 0 && !unlimitedFlag) return Kind::limited;
  if (unlimitedFlag || (!stats->isUnlimited && !stats->dailyForceLimit)) return Kind::unlimited;
  return Kind::unassigned;
}

qint64 remaining(const ForceUsageStats& stats) {
  const qint64 left = stats.dailyForceRemaining
                          ? *stats.dailyForceRemaining
                          : stats.dailyForceLimit.value_or(0) - stats.todayForceUsed;
  return std::max<qint64>(left, 0);
}

PillTexts pillTexts(const std::optional<ForceUsageStats>& stats) {
  if (!stats) return {QStringLiteral("今日剩余"), QStringLiteral("…"), false};
  if (!stats->isSufficient) return {QStringLiteral("公司余额"), QStringLiteral("不足"), true};
  switch (classify(stats)) {
    case Kind::limited:
      return {QStringLiteral("今日剩余"), formatForce(remaining(*stats)), false};
    case Kind::unlimited:
      return {QStringLiteral("今日已用"), formatForce(stats->todayForceUsed), false};
    case Kind::absent:
    case Kind::unassigned:
      break;
  }
  return {QStringLiteral("当日额度"), QStringLiteral("未分配"), false};
}

QuotaTexts quotaTexts(const std::optional<ForceUsageStats>& stats) {
  switch (classify(stats)) {
    case Kind::absent:
      return {QStringLiteral("当日原力限额"), QStringLiteral("加载中…"), true};
    case Kind::limited:
      return {QStringLiteral("当日原力限额"),
              formatForce(remaining(*stats)) + QStringLiteral(" 可用"), false};
    case Kind::unlimited:
      return {QStringLiteral("当日原力"),
              QStringLiteral("今日已用 ") + formatForce(stats->todayForceUsed) +
                  QStringLiteral(" · 不限额"),
              false};
    case Kind::unassigned:
      break;
  }
  return {QStringLiteral("当日原力限额"), QStringLiteral("未分配额度"), true};
}

}  // namespace ForceFigures
