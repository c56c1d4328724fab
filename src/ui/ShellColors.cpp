#include "ui/ShellColors.h"

// The shadows and the tray star look the same in both appearances: the tray's panel is drawn
// by the desktop, whatever the app's theme.
const ShellColors& ShellColors::light() {
  static const ShellColors colors{
      .railOverlayShadow = QColor(0, 0, 0, 56),
      .updateCardShadow = QColor(0, 0, 0, 46),
      .updatePillShadow = QColor(0, 0, 0, 38),
      .trayStarOutline = QColor(0x33, 0x33, 0x33),
      .trayStarFill = QColor(0xFF, 0xC4, 0x3D),
  };
  return colors;
}

const ShellColors& ShellColors::dark() {
  static const ShellColors colors = light();
  return colors;
}

const ShellColors& ShellColors::forDarkMode(bool isDark) {
  return isDark ? dark() : light();
}
