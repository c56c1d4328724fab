#include "ui/ThemeMode.h"

#include "core/EnumTable.h"

namespace {

// The modes in the order the settings list them, with their label and stored text.
constexpr EnumRow<ThemeMode, 2> kModes[] = {
    {ThemeMode::automatic, {"跟随系统", "auto"}},
    {ThemeMode::light, {"浅色模式", "light"}},
    {ThemeMode::dark, {"深色模式", "dark"}},
};

const EnumRow<ThemeMode, 2>& rowOf(ThemeMode mode) {
  const auto* row = enumRow(kModes, mode);
  return row ? *row : kModes[0];
}

}  // namespace

QList<ThemeMode> allThemeModes() {
  return enumValues(kModes);
}

QString themeModeLabel(ThemeMode mode) {
  return QString::fromUtf8(rowOf(mode).texts[0]);
}

QString themeModeStoredText(ThemeMode mode) {
  return QString::fromLatin1(rowOf(mode).texts[1]);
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
