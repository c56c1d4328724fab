#pragma once

#include <QColor>

#include <functional>

class QObject;

// The blueprint views' colours: the desktop's purple as the accent, the theme's surfaces,
// outlines and text strengths, the near-black of the image-version button and the veils of the
// page card and the full-size viewer.
struct BlueprintColors {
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

  static BlueprintColors forDarkMode(bool isDark);
  static BlueprintColors current();
  // Calls `changed` after each change of the shared theme manager's colours, while `receiver`
  // lives.
  static void followTheme(QObject* receiver, std::function<void()> changed);
};
