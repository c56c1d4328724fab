#pragma once

#include <QColor>

// Five accent colours and their soft tints, for icons, badges and tinted backgrounds.
struct AccentPalette {
  QColor coral;
  QColor amber;
  QColor blue;
  QColor violet;
  QColor teal;
  QColor coralSoft;
  QColor amberSoft;
  QColor blueSoft;
  QColor violetSoft;
  QColor tealSoft;

  static const AccentPalette& light();
  static const AccentPalette& dark();
  static const AccentPalette& forDarkMode(bool isDark);
  // The instance for the shared theme manager's dark flag.
  static const AccentPalette& current();
};
