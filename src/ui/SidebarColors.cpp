#include "ui/SidebarColors.h"

const SidebarColors& SidebarColors::light() {
  static const SidebarColors colors{QColor(0xDCEEFB), QColor(0xC07D16)};
  return colors;
}

const SidebarColors& SidebarColors::dark() {
  static const SidebarColors colors{QColor(0x16303F), QColor(0xC07D16)};
  return colors;
}

const SidebarColors& SidebarColors::forDarkMode(bool isDark) {
  return isDark ? dark() : light();
}
