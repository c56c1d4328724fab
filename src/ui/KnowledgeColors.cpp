#include "ui/KnowledgeColors.h"

#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/WithOpacity.h"

KnowledgeColors KnowledgeColors::forDarkMode(bool isDark) {
  const Theme& theme = isDark ? Theme::dark() : Theme::light();
  const SystemColors& system = SystemColors::forDarkMode(isDark);
  return KnowledgeColors{
      .text = theme.label,
      .secondary = theme.secondaryLabel,
      .accent = theme.systemAccent,
      .pageBackground = isDark ? QColor::fromRgbF(0.11f, 0.11f, 0.12f) : theme.background,
      .panelBackground =
          isDark ? QColor::fromRgbF(0.14f, 0.14f, 0.15f) : QColor::fromRgbF(0.96f, 0.96f, 0.97f),
      .textBackground = theme.surfaceBackground,
      .separator = theme.border,
      .userBubble = withOpacity(theme.systemAccent, 0.12),
      .stop = system.red,
      .cardShadow = QColor(0, 0, 0, 10),
  };
}
