#pragma once

#include "account/UsagePanel.h"

class UsageLabel;

// A figure on a card of the usage centre: a symbol and a title, the value large, and an
// optional unit line under it. The today board's tiles are the same card, smaller and
// without the unit line.
class SummaryCard : public UsagePanel {
  Q_OBJECT

 public:
  struct Metrics {
    qreal symbolSize;
    qreal valueSize;
    int padding;
  };
  // The range summary's card: symbol 11, value 20, padding 14.
  static constexpr Metrics summaryMetrics{11, 20, 14};
  // A tile of the today board: symbol 12, value 16, padding 12.
  static constexpr Metrics tileMetrics{12, 16, 12};

  SummaryCard(ThemeManager& theme, const QString& title, const QString& icon, UsageInk color,
              const Metrics& metrics, QWidget* parent = nullptr);

  void setValue(const QString& value);
  // The unit line; empty hides it.
  void setSub(const QString& sub);

  QString title() const;
  QString value() const;
  QString sub() const;

 private:
  UsageLabel* title_;
  UsageLabel* value_;
  UsageLabel* sub_;
};
