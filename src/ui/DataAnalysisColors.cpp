#include "ui/DataAnalysisColors.h"

#include "ui/SystemColors.h"
#include "ui/Theme.h"

DataAnalysisColors DataAnalysisColors::forDarkMode(bool isDark) {
  const Theme& theme = isDark ? Theme::dark() : Theme::light();
  const SystemColors& system = SystemColors::forDarkMode(isDark);
  return DataAnalysisColors{
      .isDark = isDark,
      .text = theme.label,
      .secondary = theme.secondaryLabel,
      .accent = theme.systemAccent,
      .red = system.red,
      .green = system.green,
      .orange = system.orange,
      .yellow = isDark ? QColor(0xFFD60A) : QColor(0xFFCC00),
      .separator = theme.border,
      .windowBackground = theme.background,
      .textBackground = theme.surfaceBackground,
      .toolbarBackground =
          isDark ? QColor::fromRgbF(0.14f, 0.14f, 0.15f) : QColor::fromRgbF(0.96f, 0.96f, 0.97f),
  };
}
