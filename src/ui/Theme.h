#pragma once

#include "ui/BubbleThemeColor.h"

#include <QColor>
#include <QList>

class QPalette;

// One colour set of the app, in a light and a dark instance.
struct Theme {
  QColor primary;
  QColor secondary;
  QColor background;
  QColor surfaceBackground;
  QColor text;
  QColor textSecondary;
  QColor accent;
  QList<QColor> floatingBallGradient;
  BubbleThemeColor bubbleInfo;
  BubbleThemeColor bubbleSuccess;
  BubbleThemeColor bubbleWarning;
  BubbleThemeColor bubbleError;
  QColor shadow;
  QColor border;

  static const Theme& light();
  static const Theme& dark();

  // The Qt palette for standard widgets in this colour set.
  QPalette palette() const;
};
