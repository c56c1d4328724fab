#pragma once

#include <QColor>

// Colours of controls: the pill button and the task board's form kit.
struct PelkoControlColors {
  QColor sunken;
  QColor raised;
  QColor knob;
  QColor chip;
  QColor outline;
  QColor hairline;

  static const PelkoControlColors& light();
  static const PelkoControlColors& dark();
  static const PelkoControlColors& forDarkMode(bool isDark);
  // The instance for the shared theme manager's dark flag.
  static const PelkoControlColors& current();
};
