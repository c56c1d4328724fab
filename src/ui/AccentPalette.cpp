#include "ui/AccentPalette.h"

#include "ui/ThemeManager.h"

const AccentPalette& AccentPalette::light() {
  static const AccentPalette palette{
      QColor(0xFF7E6B), QColor(0xF4B740), QColor(0x0084FF), QColor(0x9C88DC), QColor(0x1FA8A0),
      QColor(0xFFE8E3), QColor(0xFCEFCC), QColor(0xDCEEFB), QColor(0xECE6F8), QColor(0xD8F0EE)};
  return palette;
}

const AccentPalette& AccentPalette::dark() {
  static const AccentPalette palette{
      QColor(0xFF9484), QColor(0xF6C766), QColor(0x3B9EFF), QColor(0xB0A2E6), QColor(0x45C4BB),
      QColor(0x3A2320), QColor(0x37301A), QColor(0x16303F), QColor(0x2A2440), QColor(0x16332F)};
  return palette;
}

const AccentPalette& AccentPalette::forDarkMode(bool isDark) {
  return isDark ? dark() : light();
}

const AccentPalette& AccentPalette::current() {
  return forDarkMode(ThemeManager::shared().isDarkMode());
}
