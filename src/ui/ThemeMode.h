#pragma once

#include <QList>
#include <QString>

#include <optional>

// The appearance setting. `automatic` follows the desktop (the system calls it "auto", which
// C++ reserves).
enum class ThemeMode { automatic, light, dark };

// All modes in the order the settings list them.
QList<ThemeMode> allThemeModes();
// "跟随系统", "浅色模式", "深色模式": the mode's label and its identity in pickers.
QString themeModeLabel(ThemeMode mode);
// "auto", "light", "dark": the text kept in the settings store.
QString themeModeStoredText(ThemeMode mode);
// The mode of a stored text; no text and any text other than the three (compared exactly)
// give `automatic`.
ThemeMode themeModeFromStored(const std::optional<QString>& stored);
// The mode with that label, or none.
std::optional<ThemeMode> themeModeFromLabel(const QString& label);
