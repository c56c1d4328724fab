#pragma once

#include <QColor>

// The knowledge centre's colours for one appearance: text in two strengths, the accent, the
// conversation's and the source panel's backgrounds, cards and the question box on the text
// background, the separator, the user's bubble, the stop button's red and the card shadow.
struct KnowledgeColors {
  QColor text;
  QColor secondary;
  QColor accent;
  QColor pageBackground;
  QColor panelBackground;
  QColor textBackground;
  QColor separator;
  QColor userBubble;
  QColor stop;
  QColor cardShadow;

  static KnowledgeColors forDarkMode(bool isDark);
};
