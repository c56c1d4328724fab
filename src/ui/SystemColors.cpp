#include "ui/SystemColors.h"

const SystemColors& SystemColors::light() {
  static const SystemColors colors{QColor(0x007AFF), QColor(0xAF52DE), QColor(0xFF3B30),
                                   QColor(0x34C759), QColor(0xFF9500), QColor(0xFFFFFF)};
  return colors;
}

const SystemColors& SystemColors::dark() {
  static const SystemColors colors{QColor(0x0A84FF), QColor(0xBF5AF2), QColor(0xFF453A),
                                   QColor(0x30D158), QColor(0xFF9F0A), QColor(0x1E1E1E)};
  return colors;
}

const SystemColors& SystemColors::forDarkMode(bool isDark) {
  return isDark ? dark() : light();
}
