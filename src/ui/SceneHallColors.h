#pragma once

#include "ui/ThemeFollowingColours.h"

#include <QColor>

#include <optional>

class QString;

// The scene hall's colours, taken from the current theme and the desktop's named colours: the
// page and card backgrounds, text in two strengths, the accent, the orange of heat and locks,
// the dimmed backdrop under the detail card, and the colours of the catalogue's categories.
struct SceneHallColors : ThemeFollowingColours<SceneHallColors> {
  QColor windowBackground;
  QColor textBackground;
  QColor label;
  QColor secondaryLabel;
  QColor accent;
  QColor orange;
  QColor tileSymbol;
  QColor backdrop;
  QColor shadow;

  static SceneHallColors forDarkMode(bool isDark);
  // Whether the shared theme manager shows the dark colours.
  static bool isDarkMode();

  // A category's colour: the service's own when it reads as six hexadecimal digits, else the
  // built-in colour of the key, else the secondary label colour for an empty key, else a hue
  // hashed from the key so that an unknown category keeps its colour across runs.
  static QColor categoryColor(const QString& key, const std::optional<QString>& serviceColor,
                              bool isDark);
  // The 32-bit FNV-1a hash of the key's UTF-8 bytes.
  static quint32 fnv1a(const QString& key);
  // `colour` with its saturation scaled by `factor` (0.5 for a locked skill's tile).
  static QColor desaturated(const QColor& colour, qreal factor);
};
