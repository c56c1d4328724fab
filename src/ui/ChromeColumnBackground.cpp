#include "ui/ChromeColumnBackground.h"

#include <QPaintEvent>
#include <QPainter>

ChromeColumnBackground::ChromeColumnBackground(Level level, bool isDark, QWidget* parent)
    : QWidget(parent), level_(level), isDark_(isDark) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChromeColumnBackground::setIsDark(bool isDark) {
  if (isDark_ == isDark) return;
  isDark_ = isDark;
  update();
}

QColor ChromeColumnBackground::color(Level level, bool isDark) {
  if (level == Level::nav) return isDark ? QColor(0x1E1E1E) : QColor(0xEFEFEF);
  return isDark ? QColor(0x191919) : QColor(0xF6F6F6);
}

void ChromeColumnBackground::paintEvent(QPaintEvent* event) {
  QPainter(this).fillRect(event->rect(), color(level_, isDark_));
}
