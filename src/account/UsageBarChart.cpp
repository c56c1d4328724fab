#include "account/UsageBarChart.h"

#include "ui/AppFont.h"
#include "ui/Formatting.h"
#include "ui/ReduceMotionAnimation.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QFont& chartCaptionFont() {
  static const QFont font = appFont(10);
  return font;
}

constexpr qint64 kMSecsPerDay = 24 * 60 * 60 * 1000;

// A step of 1, 2 or 5 times a power of ten that splits `span` into about four parts.
qint64 niceStep(qint64 span) {
  if (span <= 0) return 1;
  const double rough = double(span) / 4;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0, 10.0})
    if (factor * power >= rough) return std::max<qint64>(1, qint64(factor * power));
  return std::max<qint64>(1, qint64(10 * power));
}

}  // namespace

UsageBarChart::UsageBarChart(ThemeManager& theme, UsageInk color, ValueOf valueOf, QWidget* parent)
    : QWidget(parent), theme_(theme), color_(std::move(color)), valueOf_(std::move(valueOf)) {
  setFixedHeight(chartHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
  connect(&colourEase_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void UsageBarChart::setRecords(const QList<UsageDayRecord>& records) {
  records_ = records;
  days_.clear();
  for (const UsageDayRecord& record : records_) days_.append(record.dayDate());
  // What a screen reader says of the bars: each day's date and value, as the axes label them.
  QStringList bars;
  for (qsizetype i = 0; i < records_.size(); ++i) {
    bars.append(QStringLiteral("日期 ") + axisLabel(i) + QStringLiteral("，值 ") +
                QString::number(valueOf_(records_.at(i))));
  }
  setAccessibleDescription(bars.join(QStringLiteral("；")));
  update();
}

void UsageBarChart::setSelectedDate(const std::optional<QString>& date) {
  if (date == selectedDate_) return;
  QList<qreal> drawn;
  for (qsizetype i = 0; i < records_.size(); ++i) drawn.append(shownOpacity(i));
  selectedDate_ = date;
  easedFrom_ = drawn;
  colourEase_.stop();
  colourEase_.setStartValue(0.0);
  colourEase_.setEndValue(1.0);
  colourEase_.setDuration(barEaseMSecs);
  colourEase_.setEasingCurve(QEasingCurve::InOutQuad);
  ReduceMotionAnimation::start(&colourEase_);
  update();
}

int UsageBarChart::labelStride(qsizetype dayCount) {
  if (dayCount < 8) return 1;
  return dayCount <= 14 ? 2 : 5;
}

QList<qsizetype> UsageBarChart::labelledIndexes() const {
  QList<qsizetype> indexes;
  const int stride = labelStride(records_.size());
  for (qsizetype i = 0; i < records_.size(); i += stride) indexes.append(i);
  return indexes;
}

QString UsageBarChart::axisLabel(qsizetype index) const {
  return Formatting::dateTime(days_.value(index), QStringLiteral("M月d日"));
}

qint64 UsageBarChart::maxValue() const {
  qint64 most = 0;
  for (const UsageDayRecord& record : records_) most = std::max(most, valueOf_(record));
  return most;
}

qint64 UsageBarChart::minValue() const {
  qint64 least = 0;
  for (const UsageDayRecord& record : records_) least = std::min(least, valueOf_(record));
  return least;
}

QList<qint64> UsageBarChart::valueTicks() const {
  const qint64 low = minValue();
  const qint64 high = std::max(maxValue(), low + 1);
  qint64 step = niceStep(high - low);
  // Labels from 1,000 count whole thousands, from a million tenths of a million; the steps
  // keep to those units so no two marks read alike.
  const qint64 top = std::max(high, -low);
  const qint64 unit = top >= 1'000'000 ? 100'000 : top >= 1'000 ? 1'000 : 1;
  step = (step + unit - 1) / unit * unit;
  QList<qint64> ticks;
  qint64 tick = low >= 0 ? 0 : -((-low + step - 1) / step) * step;
  for (; tick < high + step; tick += step) ticks.append(tick);
  return ticks;
}

qreal UsageBarChart::axisLabelWidth() const {
  const QFontMetricsF metrics(chartCaptionFont());
  qreal widest = 0;
  for (qint64 tick : valueTicks())
    widest = std::max(widest, metrics.horizontalAdvance(Formatting::compactAxisValue(tick)));
  return widest + 6;
}

QRectF UsageBarChart::plotArea() const {
  const qreal labelHeight = QFontMetricsF(chartCaptionFont()).height() + 4;
  return QRectF(axisLabelWidth(), 4, std::max(0.0, width() - axisLabelWidth()),
                std::max(0.0, height() - labelHeight - 4));
}

qreal UsageBarChart::xForDay(const QDateTime& day) const {
  const QRectF plot = plotArea();
  if (days_.isEmpty()) return plot.center().x();
  const auto [first, last] = std::minmax_element(days_.begin(), days_.end());
  // Half a day of room on each side, so the outer bars sit inside the plot.
  const qint64 start = first->toMSecsSinceEpoch() - kMSecsPerDay / 2;
  const qint64 span = last->toMSecsSinceEpoch() + kMSecsPerDay / 2 - start;
  return plot.left() + plot.width() * double(day.toMSecsSinceEpoch() - start) / double(span);
}

qsizetype UsageBarChart::nearestIndex(qreal plotX) const {
  const qreal x = plotArea().left() + plotX;
  qsizetype nearest = 0;
  qreal best = std::numeric_limits<qreal>::infinity();
  for (qsizetype i = 0; i < days_.size(); ++i) {
    const qreal distance = std::abs(xForDay(days_[i]) - x);
    if (distance < best) {
      best = distance;
      nearest = i;
    }
  }
  return nearest;
}

qreal UsageBarChart::settledOpacity(qsizetype index) const {
  if (!selectedDate_) return 0.75;
  return records_.value(index).date == *selectedDate_ ? 1.0 : 0.2;
}

qreal UsageBarChart::shownOpacity(qsizetype index) const {
  const qreal settled = settledOpacity(index);
  if (colourEase_.state() == QAbstractAnimation::Stopped || index >= easedFrom_.size())
    return settled;
  const qreal progress = colourEase_.currentValue().toReal();
  return easedFrom_.at(index) + (settled - easedFrom_.at(index)) * progress;
}

QColor UsageBarChart::barColor(qsizetype index) const {
  const QColor color = color_(theme_);
  const qreal opacity = settledOpacity(index);
  return opacity >= 1.0 ? color : withOpacity(color, opacity);
}

QColor UsageBarChart::shownBarColor(qsizetype index) const {
  const QColor color = color_(theme_);
  const qreal opacity = shownOpacity(index);
  return opacity >= 1.0 ? color : withOpacity(color, opacity);
}

qreal UsageBarChart::yForValue(qint64 value, const QRectF& plot) const {
  const QList<qint64> ticks = valueTicks();
  const qint64 low = ticks.first();
  const qint64 high = ticks.last();
  return plot.bottom() -
         plot.height() * double(value - low) / double(std::max<qint64>(1, high - low));
}

void UsageBarChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& colors = theme_.currentTheme();
  const QRectF plot = plotArea();
  const QFontMetricsF metrics(chartCaptionFont());
  painter.setFont(chartCaptionFont());

  for (qint64 tick : valueTicks()) {
    const qreal y = yForValue(tick, plot);
    painter.setPen(QPen(withOpacity(colors.secondaryLabel, 0.25), 0.5, Qt::DashLine));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    painter.setPen(colors.secondaryLabel);
    painter.drawText(QRectF(0, y - metrics.height() / 2, plot.left() - 6, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, Formatting::compactAxisValue(tick));
  }

  if (records_.isEmpty()) return;
  const qreal slot = plot.width() / std::max<qsizetype>(1, records_.size());
  const qreal barWidth = std::clamp(slot * 0.6, 2.0, 28.0);
  const qreal zero = yForValue(0, plot);
  painter.setPen(Qt::NoPen);
  for (qsizetype i = 0; i < records_.size(); ++i) {
    const qreal x = xForDay(days_[i]);
    const qreal top = yForValue(valueOf_(records_[i]), plot);
    const QRectF bar = QRectF(QPointF(x - barWidth / 2, std::min(top, zero)),
                              QPointF(x + barWidth / 2, std::max(top, zero)));
    painter.setBrush(shownBarColor(i));
    const qreal radius = std::min({3.0, bar.width() / 2, bar.height() / 2});
    painter.drawRoundedRect(bar, radius, radius);
  }

  painter.setPen(colors.secondaryLabel);
  for (qsizetype i : labelledIndexes()) {
    const QString label = axisLabel(i);
    const qreal labelWidth = metrics.horizontalAdvance(label);
    const qreal x =
        std::clamp(xForDay(days_[i]) - labelWidth / 2, plot.left() - 4, width() - labelWidth);
    painter.drawText(QPointF(x, height() - metrics.descent() - 1), label);
  }
}

void UsageBarChart::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressedAt_ = event->position();
}

void UsageBarChart::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressedAt_) return;
  const qreal x = pressedAt_->x() - plotArea().left();
  pressedAt_.reset();
  if (x < 0 || x > plotArea().width() || records_.isEmpty()) return;
  Q_EMIT dayTapped(nearestIndex(x));
}
