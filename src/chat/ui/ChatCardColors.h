#pragma once

#include "ui/SemanticColors.h"

#include <QColor>

class ThemeManager;

// The colours of the chat's activity rows and cards for the appearance in force: the semantic
// chat colours, the theme's text, primary and accent colours, and the desktop's green and
// orange.
struct ChatCardColors {
  SemanticColors semantic;
  QColor text;
  QColor secondary;
  QColor primary;
  QColor accent;
  QColor green;
  QColor orange;

  static ChatCardColors of(const ThemeManager& theme);
};
