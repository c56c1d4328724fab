#pragma once

#include <QColor>

// The app shell's own colours that no theme role holds: the shadows under the sidebar's rail
// overlay and the update banners, and the tray icon's star, in a light and a dark instance.
struct ShellColors {
  QColor railOverlayShadow;
  QColor updateCardShadow;
  QColor updatePillShadow;
  QColor trayStarOutline;
  QColor trayStarFill;

  static const ShellColors& light();
  static const ShellColors& dark();
  static const ShellColors& forDarkMode(bool isDark);
};
