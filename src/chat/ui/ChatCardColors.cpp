#include "chat/ui/ChatCardColors.h"

#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"

ChatCardColors ChatCardColors::of(const ThemeManager& theme) {
  const bool dark = theme.isDarkMode();
  const Theme& current = theme.currentTheme();
  const SystemColors& system = SystemColors::forDarkMode(dark);
  return {SemanticColors::forDarkMode(dark),
          current.text,
          current.textSecondary,
          current.primary,
          current.accent,
          system.green,
          system.orange};
}
