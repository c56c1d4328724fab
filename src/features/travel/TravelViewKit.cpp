#include "features/travel/TravelViewKit.h"

#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"

namespace TravelViewKit {

const SystemColors& systemColors(const ThemeManager& theme) {
  return SystemColors::forDarkMode(theme.isDarkMode());
}

}  // namespace TravelViewKit
