#pragma once

#include <QColor>

// Named colours of chat rendering, in a light and a dark instance.
struct SemanticColors {
  QColor userBubbleBackground;
  QColor aiBubbleBackground;
  QColor bubbleToolBackground;
  QColor surfaceBackground;
  QColor statusTextColor;
  QColor timelineLineColor;
  QColor textSecondary;
  QColor feishuBlue;

  static const SemanticColors& light();
  static const SemanticColors& dark();
  static const SemanticColors& forDarkMode(bool isDark);
  // The instance for the shared theme manager's dark flag.
  static const SemanticColors& current();
};
