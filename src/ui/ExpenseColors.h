#pragma once

#include "ui/ThemeFollowingColours.h"

#include <QColor>

// The expense assistant's colours for one appearance: text in two strengths, the primary
// colour its tints start from, the accent, the warning orange and the destructive red, the
// separator and the window and text-box backgrounds.
struct ExpenseColors : ThemeFollowingColours<ExpenseColors> {
  bool isDark = false;
  QColor text;
  QColor secondary;
  QColor primary;
  QColor accent;
  QColor orange;
  QColor red;
  QColor separator;
  QColor windowBackground;
  QColor textBackground;

  static ExpenseColors forDarkMode(bool isDark);
};
