#pragma once

#include "ui/ThemeFollowingColours.h"

#include <QColor>

// The blueprint views' colours: the desktop's purple as the accent, the theme's surfaces,
// outlines and text strengths, the near-black of the image-version button and the veils of the
// page card and the full-size viewer.
struct BlueprintColors : ThemeFollowingColours<BlueprintColors> {
  QColor windowBackground;
  QColor controlBackground;
  QColor textBackground;
  QColor label;
  QColor secondaryLabel;
  QColor tertiaryLabel;
  QColor quaternaryLabel;
  QColor separator;
  QColor purple;
  QColor onAccent;
  QColor imageButton;
  QColor userBubble;
  QColor chipFill;
  QColor hoverFill;
  QColor activeFill;
  QColor cardVeil;
  QColor hoverBorder;
  QColor overlayText;
  QColor overlaySymbol;
  QColor overlayDisabled;
  QColor viewerBackdrop;
  QColor shadow;
  QColor destructive;

  static BlueprintColors forDarkMode(bool isDark);
};
