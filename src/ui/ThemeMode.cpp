#include "ui/ThemeMode.h"

namespace {

struct ThemeModeTexts {
  ThemeMode mode;
  const char* label;
  const char* stored;
};

// The modes in the order the settings list them, with their label and stored text.
constexpr ThemeModeTexts kModes[] = {
    {ThemeMode::automatic, "跟随系统", "auto"},
    {ThemeMode::light, "浅色模式", "light"},
    {ThemeMode::dark, "深色模式", "dark"},
};

const ThemeModeTexts& textsOf(ThemeMode mode) {
  for (const ThemeModeTexts& texts : kModes)
    if (texts.mode == mode) return texts;
  return kModes[0];
}

}  // namespace

QList<ThemeMode> allThemeModes() {
  QList<ThemeMode> all;
  for (const ThemeModeTexts& texts : kModes) all << texts.mode;
  return all;
}

QString themeModeLabel(ThemeMode mode) {
  return QString::fromUtf8(textsOf(mode).label);
}

QString themeModeStoredText(ThemeMode mode) {
  return QString::fromLatin1(textsOf(mode).stored);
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
