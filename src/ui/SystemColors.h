#pragma once

#include <QColor>

// The desktop's standard named colours that the system's screens ask for by name (blue,
// purple, red, green, orange, the background of controls), in a light and a dark instance.
struct SystemColors {
  QColor blue;
  QColor purple;
  QColor red;
  QColor green;
  QColor orange;
  // Behind cards and tiles that stand on a window's background.
  QColor controlBackground;

  static const SystemColors& light();
  static const SystemColors& dark();
  static const SystemColors& forDarkMode(bool isDark);
};
