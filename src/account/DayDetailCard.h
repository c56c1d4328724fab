#pragma once

#include "account/UsageInk.h"
#include "state/UsageDayRecord.h"

#include <QWidget>

#include <functional>

class ThemeManager;
class KitButton;

// The card under a usage chart for the picked day: its date, its value in the section's
// colour, and a close button.
class DayDetailCard : public QWidget {
  Q_OBJECT

 public:
  using Formatter = std::function<QString(qint64)>;
  using ValueOf = std::function<qint64(const UsageDayRecord&)>;

  DayDetailCard(ThemeManager& theme, UsageInk color, Formatter formatter, ValueOf valueOf,
                std::function<void()> onClose, QWidget* parent = nullptr);

  void setRecord(const UsageDayRecord& record);
  const UsageDayRecord& record() const { return record_; }

  // The day as "M月d日 EEEE" in Chinese, and its value as the section writes it.
  QString dateText() const;
  QString valueText() const;
  KitButton* closeButton() const { return close_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  ThemeManager& theme_;
  UsageInk color_;
  Formatter formatter_;
  ValueOf valueOf_;
  UsageDayRecord record_;
  KitButton* close_;
};
