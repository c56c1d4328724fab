#pragma once

#include "state/ForceUsageStats.h"

#include <QWidget>

#include <optional>

class DailyQuotaCard;
class KitButton;
class SpinnerView;
class SummaryCard;
class ThemeManager;
class UsagePanel;

// The today board of the usage centre: its header with the refresh button, then the quota
// card and the two figure tiles, or "暂无数据" while there are no figures for today.
class UsageTodayBoard : public QWidget {
  Q_OBJECT

 public:
  explicit UsageTodayBoard(ThemeManager& theme, QWidget* parent = nullptr);

  void setStats(const std::optional<ForceUsageStats>& stats);
  // While today's figures load, the refresh button shows a small spinner and is disabled.
  void setFetching(bool fetching);

  KitButton* refreshButton() const { return refresh_; }
  bool isRefreshSpinning() const;
  DailyQuotaCard* quotaCard() const { return quota_; }
  SummaryCard* usedTile() const { return usedTile_; }
  SummaryCard* callsTile() const { return callsTile_; }
  bool showsEmptyState() const;

 Q_SIGNALS:
  void refreshRequested();

 private:
  KitButton* refresh_;
  SpinnerView* spinner_;
  DailyQuotaCard* quota_;
  QWidget* tiles_;
  SummaryCard* usedTile_;
  SummaryCard* callsTile_;
  UsagePanel* emptyState_;
};
