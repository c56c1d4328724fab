#pragma once

#include "state/UsageDayRecord.h"

#include <QList>
#include <QWidget>

class SummaryCard;
class ThemeManager;
class UsageLabel;

// The totals of the chosen range: "近 N 天汇总" over two cards, the credits used and the
// number of calls.
class UsageRangeSummary : public QWidget {
  Q_OBJECT

 public:
  explicit UsageRangeSummary(ThemeManager& theme, QWidget* parent = nullptr);

  void setRange(int days, const QList<UsageDayRecord>& records);

  QString headingText() const;
  SummaryCard* forceCard() const { return force_; }
  SummaryCard* callsCard() const { return calls_; }

 private:
  UsageLabel* heading_;
  SummaryCard* force_;
  SummaryCard* calls_;
};
