#pragma once

#include "state/ForceUsageStats.h"

#include <QString>

#include <optional>

// The account footer's texts of today's credit figures ("原力"): the pill under the settings
// button and the quota row of the user menu.
namespace ForceFigures {

enum class Kind { absent, limited, unlimited, unassigned };

struct PillTexts {
  QString label;
  QString value;
  // The company balance does not suffice: drawn red.
  bool warning = false;
};

struct QuotaTexts {
  QString title;
  QString detail;
  // The detail is drawn in the secondary colour (else the default text colour).
  bool detailSecondary = false;
};

// A whole number with "," grouping.
QString formatForce(qint64 amount);
Kind classify(const std::optional<ForceUsageStats>& stats);
// The remaining credit of the limited case, never below 0.
qint64 remaining(const ForceUsageStats& stats);
PillTexts pillTexts(const std::optional<ForceUsageStats>& stats);
QuotaTexts quotaTexts(const std::optional<ForceUsageStats>& stats);

}  // namespace ForceFigures
