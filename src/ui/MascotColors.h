#pragma once

#include <QColor>

enum class BubbleColor;

// Colours of the floating mascot: its speech bubble by toast kind (the same in light and dark,
// as the bubble floats over whatever is on the desktop), the bubble's shadow, and the disc that
// stands in for the mascot while no animation plays.
struct MascotColors {
  struct Bubble {
    QColor fill;
    QColor text;
  };
  static Bubble bubble(BubbleColor color);
  static QColor bubbleShadow();
  static QColor placeholderDisc();
  static QColor placeholderSymbol();
};
