#pragma once

#include <QColor>

// The asset preview's colours: the dimmed backdrop over the library page, white text in two
// strengths on it, the yellow of its warning sign, the white behind a previewed file, and the
// window background behind a player.
struct AssetPreviewColors {
  QColor backdrop;
  QColor text;
  QColor dimText;
  QColor warning;
  QColor fileBackground;
  QColor playerBackground;

  static AssetPreviewColors forDarkMode(bool isDark);
};
