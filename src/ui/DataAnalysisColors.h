#pragma once

#include <QColor>

#include <functional>

class QObject;

// The data-analysis centre's colours for one appearance: text in two strengths, the accent,
// the step states (red, green, orange, yellow), the separator, the chat's window and text-box
// backgrounds, and the dashboard toolbar's own grey.
struct DataAnalysisColors {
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
  // The colours for the shared theme manager's appearance.
  static DataAnalysisColors current();
  // Calls `changed` after each change of the shared theme manager's colours, while `receiver`
  // lives.
  static void followTheme(QObject* receiver, std::function<void()> changed);
};
