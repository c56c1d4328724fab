#include "ui/SemanticColors.h"

#include "ui/ThemeManager.h"

const SemanticColors& SemanticColors::light() {
  static const SemanticColors colors{QColor(0xF0F0F2), QColor(0xFFFFFF), QColor(0xF2F3F5),
                                     QColor(0xF8F9FA), QColor(0x6C757D), QColor(0xDEE2E6),
                                     QColor(0x6C757D), QColor(0x1266F2)};
  return colors;
}

const SemanticColors& SemanticColors::dark() {
  static const SemanticColors colors{QColor(0x3A3A40), QColor(0x1F303C), QColor(0x2D2D2D),
                                     QColor(0x2D2D2D), QColor(0xA0A0A0), QColor(0x404040),
                                     QColor(0xA0A0A0), QColor(0x1266F2)};
  return colors;
}

const SemanticColors& SemanticColors::forDarkMode(bool isDark) {
  return isDark ? dark() : light();
}

const SemanticColors& SemanticColors::current() {
  return forDarkMode(ThemeManager::shared().isDarkMode());
}
