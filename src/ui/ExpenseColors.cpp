#include "ui/ExpenseColors.h"

#include "ui/SystemColors.h"
#include "ui/Theme.h"

ExpenseColors ExpenseColors::forDarkMode(bool isDark) {
  const Theme& theme = isDark ? Theme::dark() : Theme::light();
  const SystemColors& system = SystemColors::forDarkMode(isDark);
  return ExpenseColors{
      .isDark = isDark,
      .text = theme.label,
      .secondary = theme.secondaryLabel,
      .primary = theme.label,
      .accent = theme.systemAccent,
      .orange = system.orange,
      .red = system.red,
      .separator = theme.border,
      .windowBackground = theme.background,
      .textBackground = theme.surfaceBackground,
  };
}
