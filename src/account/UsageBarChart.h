#pragma once

#include "account/UsageInk.h"
#include "state/UsageDayRecord.h"

#include <QDateTime>
#include <QList>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class ThemeManager;

// The bar chart of a usage section: one bar per day on a time axis, a value axis with grid
// lines, and a click that picks the nearest day. It owns the mapping of days to x positions,
// so that drawing and picking agree.
class UsageBarChart : public QWidget {
  Q_OBJECT

 public:
  using ValueOf = std::function<qint64(const UsageDayRecord&)>;
  static constexpr int chartHeight = 140;

  UsageBarChart(ThemeManager& theme, UsageInk color, ValueOf valueOf, QWidget* parent = nullptr);

  void setRecords(const QList<UsageDayRecord>& records);
  // The picked day's date: its bar at full strength, the others faint; none draws all alike.
  // A change of the pick eases the bars' colours over barEaseMSecs.
  void setSelectedDate(const std::optional<QString>& date);
  static constexpr int barEaseMSecs = 180;

  // Every k-th day carries a time-axis label: 1 below 8 days, 2 up to 14, 5 from 15.
  static int labelStride(qsizetype dayCount);
  // The days that carry a label, by index into the records, and their texts.
  QList<qsizetype> labelledIndexes() const;
  QString axisLabel(qsizetype index) const;
  // The values marked on the value axis, lowest first.
  QList<qint64> valueTicks() const;

  // The plot area inside the widget, left of which stand the value labels.
  QRectF plotArea() const;
  // The x position of a day in the widget's coordinates.
  qreal xForDay(const QDateTime& day) const;
  // The index of the record nearest to `x` (plot coordinates); the first of equals wins.
  qsizetype nearestIndex(qreal plotX) const;
  // The bar colour of the record at `index`, as it settles for the pick.
  QColor barColor(qsizetype index) const;
  // The colour the bar is drawn in now, on its way from the last pick's colour to barColor.
  QColor shownBarColor(qsizetype index) const;
  // The easing of the bars' colours after a change of the pick (0 to 1, ease-in-out).
  QVariantAnimation& colourEase() { return colourEase_; }

 Q_SIGNALS:
  // A press and release that began at a point over the plot's width, with the nearest day.
  void dayTapped(qsizetype index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  qreal axisLabelWidth() const;
  qint64 maxValue() const;
  qint64 minValue() const;
  qreal yForValue(qint64 value, const QRectF& plot) const;
  qreal settledOpacity(qsizetype index) const;
  qreal shownOpacity(qsizetype index) const;

  ThemeManager& theme_;
  UsageInk color_;
  ValueOf valueOf_;
  QList<UsageDayRecord> records_;
  QList<QDateTime> days_;
  std::optional<QString> selectedDate_;
  // The opacities the bars were drawn in when the pick changed, eased towards the settled ones.
  QList<qreal> easedFrom_;
  QVariantAnimation colourEase_;
  std::optional<QPointF> pressedAt_;
};
