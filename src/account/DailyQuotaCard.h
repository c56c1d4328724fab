#pragma once

#include "account/UsagePanel.h"
#include "state/ForceUsageStats.h"

class UsageLabel;

// The first card of the today board: how much of the daily credit allowance is left (or how
// much was used today when none applies), the day's use as a bar against the allowance, red
// above 85 %, a warning when nothing is left, and the two cases without a usable allowance.
class DailyQuotaCard : public UsagePanel {
  Q_OBJECT

 public:
  // What the card derives from the day's figures.
  struct Quota {
    bool unlimited = false;
    bool hasLimit = false;
    bool nearLimit = false;
    qint64 remaining = 0;
    double fill = 0;  // 0 to 1, the bar's share
    qint64 percent = 0;
  };
  static Quota quota(const ForceUsageStats& stats);

  explicit DailyQuotaCard(ThemeManager& theme, QWidget* parent = nullptr);

  void setStats(const ForceUsageStats& stats);

  // What the card shows, as drawn.
  QString numberText() const { return number_; }
  QString captionText() const { return caption_; }
  QString limitText() const { return limit_; }
  // "今日已用 … 原力" and "N%"; empty without a limit.
  QString usedText() const;
  QString percentText() const;
  bool showsBar() const { return quota_.hasLimit; }
  double barFill() const { return quota_.fill; }
  bool showsWarning() const;
  QString noteText() const;
  // Red near the limit, else blue: the symbol, the bar and the big number's alarm colour.
  QColor alarmColor() const;
  QColor numberColor() const;

 private:
  friend class DailyQuotaHeadline;
  void paintHeadline(QPainter& painter, const QRectF& area) const;

  ForceUsageStats stats_;
  Quota quota_;
  QString number_;
  QString caption_;
  QString limit_;
  QWidget* headline_;
  QWidget* bar_;
  QWidget* usedRow_;
  UsageLabel* used_;
  UsageLabel* percent_;
  UsageLabel* warning_;
  UsageLabel* note_;
};
