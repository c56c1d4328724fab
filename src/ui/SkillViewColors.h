#pragma once

#include "ui/ThemeFollowingColours.h"

#include <QColor>

// The skills views' colours, taken from the current theme and the desktop's named colours:
// text in two strengths, the accent, the red and green of failures and successes, the faint fill
// of icon tiles, the background of cards and of the text boxes, and the dividers.
struct SkillViewColors : ThemeFollowingColours<SkillViewColors> {
  QColor label;
  QColor secondaryLabel;
  QColor accent;
  QColor red;
  QColor green;
  QColor tileFill;
  QColor controlBackground;
  QColor textBackground;
  QColor separator;
  // The accent tint behind the chosen file tab.
  QColor selectedTab;

  static SkillViewColors forDarkMode(bool isDark);
  // The colours for the shared theme manager's dark flag.
};
