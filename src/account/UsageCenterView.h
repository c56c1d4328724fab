#pragma once

#include "state/UsageDayRecord.h"

#include <QList>
#include <QWidget>

#include <chrono>
#include <optional>

class AppState;
class ForceDetailSection;
class QScrollArea;
class QStackedWidget;
class QTimer;
class ThemeManager;
class UsageChartSection;
class UsageRangePicker;
class UsageRangeSummary;
class UsageTodayBoard;

// The usage centre page: how much credit ("原力") was used and how many billed calls were
// made, today (quota, tiles and, where the tenant allows it, the calls) or over the last 7,
// 30 or 90 days (totals and two day-by-day charts). Every figure comes from the app state,
// whose three loads the page starts when it appears, every minute while it is on screen, on
// a change of range and when an identity signs in; the page itself only displays.
class UsageCenterView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int callsPageSize = 100;
  static constexpr std::chrono::milliseconds defaultRefreshInterval{60'000};

  UsageCenterView(AppState& state, ThemeManager& theme, QWidget* parent = nullptr);

  // Starts today's figures, today's calls and the history of the range (7 days for today).
  void reload();
  // The records the summary and the charts use: the last N of the history, N the range
  // (7 for today), or all of it when it is not longer.
  static QList<UsageDayRecord> chartRecords(const QList<UsageDayRecord>& history, int selectedDays);

  int selectedDays() const { return selectedDays_; }
  // The page's "section with an open card", shared by the chart sections.
  const std::optional<QString>& expandedSectionTitle() const { return expandedSectionTitle_; }
  void setExpandedSectionTitle(const std::optional<QString>& title);
  bool isShowingLoading() const;
  void setRefreshInterval(std::chrono::milliseconds interval);

  UsageRangePicker* rangePicker() const { return picker_; }
  UsageTodayBoard* todayBoard() const { return board_; }
  ForceDetailSection* detailSection() const { return detail_; }
  UsageRangeSummary* rangeSummary() const { return summary_; }
  UsageChartSection* forceChart() const { return forceChart_; }
  UsageChartSection* callsChart() const { return callsChart_; }
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void setSelectedDays(int days);
  void refreshContent();

  AppState& state_;
  ThemeManager& theme_;
  int selectedDays_ = 0;
  std::optional<QString> expandedSectionTitle_;
  QTimer* refreshTimer_;
  UsageRangePicker* picker_;
  QStackedWidget* body_;
  QWidget* loading_;
  QScrollArea* scroll_;
  UsageTodayBoard* board_;
  ForceDetailSection* detail_;
  UsageRangeSummary* summary_;
  UsageChartSection* forceChart_;
  UsageChartSection* callsChart_;
};
