#pragma once

#include <QColor>

#include <functional>

class QObject;

// The expense assistant's colours for one appearance: text in two strengths, the primary
// colour its tints start from, the accent, the warning orange and the destructive red, the
// separator and the window and text-box backgrounds.
struct ExpenseColors {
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
  // The colours for the shared theme manager's appearance.
  static ExpenseColors current();
  // Calls `changed` after each change of the shared theme manager's colours, while `receiver`
  // lives.
  static void followTheme(QObject* receiver, std::function<void()> changed);
};
