#pragma once

#include <QList>
#include <QWidget>

class ThemeManager;

// The usage centre's range picker: a segmented control of 今日, 7 天, 30 天 and 90 天, 200
// wide, bound to the number of days (0 for today).
class UsageRangePicker : public QWidget {
  Q_OBJECT

 public:
  static constexpr int pickerWidth = 200;

  explicit UsageRangePicker(ThemeManager& theme, QWidget* parent = nullptr);

  static const QList<int>& dayValues();  // 0, 7, 30, 90
  static QString segmentLabel(int days);

  int selectedDays() const { return selectedDays_; }
  // Selects the segment of `days`; a value that is no segment is ignored.
  void setSelectedDays(int days);
  QRect segmentRect(int days) const;

  QSize sizeHint() const override;

 Q_SIGNALS:
  void selectedDaysChanged(int days);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ThemeManager& theme_;
  int selectedDays_ = 0;
};
