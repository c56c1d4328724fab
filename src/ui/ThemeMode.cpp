#include "ui/ThemeMode.h"

QList<ThemeMode> allThemeModes() {
  return {ThemeMode::automatic, ThemeMode::light, ThemeMode::dark};
}

QString themeModeLabel(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::light:
      return QStringLiteral("浅色模式");
    case ThemeMode::dark:
      return QStringLiteral("深色模式");
    case ThemeMode::automatic:
      break;
  }
  return QStringLiteral("跟随系统");
}

QString themeModeStoredText(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::light:
      return QStringLiteral("light");
    case ThemeMode::dark:
      return QStringLiteral("dark");
    case ThemeMode::automatic:
      break;
  }
  return QStringLiteral("auto");
}

ThemeMode themeModeFromStored(const std::optional<QString>& stored) {
  if (stored == QStringLiteral("light")) return ThemeMode::light;
  if (stored == QStringLiteral("dark")) return ThemeMode::dark;
  return ThemeMode::automatic;
}

std::optional<ThemeMode> themeModeFromLabel(const QString& label) {
  for (ThemeMode mode : allThemeModes())
    if (themeModeLabel(mode) == label) return mode;
  return std::nullopt;
}
