#include "account/UsageInk.h"

#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"

namespace UsageInks {

UsageInk role(QColor Theme::*role) {
  return [role](const ThemeManager& themes) { return themes.currentTheme().*role; };
}

UsageInk system(QColor SystemColors::*color) {
  return [color](const ThemeManager& themes) {
    return SystemColors::forDarkMode(themes.isDarkMode()).*color;
  };
}

UsageInk faded(UsageInk ink, qreal opacity) {
  return [ink = std::move(ink), opacity](const ThemeManager& themes) {
    QColor color = ink(themes);
    color.setAlphaF(color.alphaF() * opacity);
    return color;
  };
}

UsageInk redOr(bool alarm, UsageInk otherwise) {
  return alarm ? system(&SystemColors::red) : std::move(otherwise);
}

}  // namespace UsageInks
