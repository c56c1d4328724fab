#pragma once

#include "ui/ThemeFollowingColours.h"

#include <QColor>

// The data-analysis centre's colours for one appearance: text in two strengths, the accent,
// the step states (red, green, orange, yellow), the separator, the chat's window and text-box
// backgrounds, and the dashboard toolbar's own grey.
struct DataAnalysisColors : ThemeFollowingColours<DataAnalysisColors> {
  bool isDark = false;
  QColor text;
  QColor secondary;
  QColor accent;
  QColor red;
  QColor green;
  QColor orange;
  QColor yellow;
  QColor separator;
  QColor windowBackground;
  QColor textBackground;
  QColor toolbarBackground;

  static DataAnalysisColors forDarkMode(bool isDark);
};
