#pragma once

#include <QColor>

// The colours of one kind of toast bubble.
struct BubbleThemeColor {
  QColor background;
  QColor text;
};
