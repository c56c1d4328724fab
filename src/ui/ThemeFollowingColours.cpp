#include "ui/ThemeFollowingColours.h"

#include "ui/ThemeManager.h"

bool sharedThemeIsDark() {
  return ThemeManager::shared().isDarkMode();
}

void followSharedTheme(QObject* receiver, std::function<void()> changed) {
  QObject::connect(&ThemeManager::shared(), &ThemeManager::themeChanged, receiver,
                   std::move(changed));
}
