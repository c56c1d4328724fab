#include "account/UsageRangePicker.h"

#include "account/UsageInk.h"
#include "ui/AppFont.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kPickerHeight = 24;
constexpr qreal kPickerInset = 2;

const QFont& rangeSegmentFont() {
  static const QFont font = appFont(12);
  return font;
}

}  // namespace

UsageRangePicker::UsageRangePicker(ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
  setFixedSize(pickerWidth, kPickerHeight);
  setCursor(Qt::PointingHandCursor);
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

const QList<int>& UsageRangePicker::dayValues() {
  static const QList<int> values{0, 7, 30, 90};
  return values;
}

QString UsageRangePicker::segmentLabel(int days) {
  return days == 0 ? QStringLiteral("今日")
                   : QString::asprintf("%lld", qlonglong(days)) + QStringLiteral(" 天");
}

void UsageRangePicker::setSelectedDays(int days) {
  if (days == selectedDays_ || !dayValues().contains(days)) return;
  selectedDays_ = days;
  update();
  Q_EMIT selectedDaysChanged(days);
}

QRect UsageRangePicker::segmentRect(int days) const {
  const int index = int(dayValues().indexOf(days));
  const int segment = width() / int(dayValues().size());
  return QRect(index * segment, 0, segment, height());
}

QSize UsageRangePicker::sizeHint() const {
  return QSize(pickerWidth, kPickerHeight);
}

void UsageRangePicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& colors = theme_.currentTheme();
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.selectionFill);
  painter.drawRoundedRect(QRectF(rect()), 6, 6);
  const QRectF selected = QRectF(segmentRect(selectedDays_))
                              .adjusted(kPickerInset, kPickerInset, -kPickerInset, -kPickerInset);
  painter.setBrush(SystemColors::forDarkMode(theme_.isDarkMode()).controlBackground);
  painter.setPen(QPen(colors.quaternaryLabel, 0.5));
  painter.drawRoundedRect(selected, 5, 5);
  painter.setFont(rangeSegmentFont());
  for (int days : dayValues()) {
    painter.setPen(days == selectedDays_ ? colors.label : colors.secondaryLabel);
    painter.drawText(segmentRect(days), Qt::AlignCenter, segmentLabel(days));
  }
}

void UsageRangePicker::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  for (int days : dayValues())
    if (segmentRect(days).contains(event->position().toPoint())) setSelectedDays(days);
}
