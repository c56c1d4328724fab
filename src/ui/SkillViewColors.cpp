#include "ui/SkillViewColors.h"

#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/WithOpacity.h"

SkillViewColors SkillViewColors::forDarkMode(bool isDark) {
  const Theme& theme = isDark ? Theme::dark() : Theme::light();
  const SystemColors& system = SystemColors::forDarkMode(isDark);
  return SkillViewColors{
      .label = theme.label,
      .secondaryLabel = theme.secondaryLabel,
      .accent = theme.systemAccent,
      .red = system.red,
      .green = system.green,
      .tileFill = theme.quaternaryLabel,
      .controlBackground = system.controlBackground,
      .textBackground = theme.surfaceBackground,
      .separator = theme.border,
      .selectedTab = withOpacity(theme.systemAccent, 0.15),
  };
}
