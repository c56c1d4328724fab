#include "ui/PelkoControlColors.h"

#include "ui/ThemeManager.h"

const PelkoControlColors& PelkoControlColors::light() {
  static const PelkoControlColors colors{QColor(0xEBF0F5), QColor(0xFFFFFF), QColor(0xFFFFFF),
                                         QColor(0xDCEEFB), QColor(0xE3EAF1), QColor(0xEDF2F7)};
  return colors;
}

const PelkoControlColors& PelkoControlColors::dark() {
  static const PelkoControlColors colors{QColor(0x22323F), QColor(0x17252F), QColor(0xE9EEF3),
                                         QColor(0x1E3E57), QColor(0x293B48), QColor(0x223541)};
  return colors;
}

const PelkoControlColors& PelkoControlColors::forDarkMode(bool isDark) {
  return isDark ? dark() : light();
}

const PelkoControlColors& PelkoControlColors::current() {
  return forDarkMode(ThemeManager::shared().isDarkMode());
}
