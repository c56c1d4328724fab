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
  // Code in replies: string literals, keywords, and the tick of the copy button once copied.
  QColor codeString;
  QColor codeKeyword;
  QColor codeCopied;
  // Session outputs: the green of a sheet and the tint of its icon tile.
  QColor artifactSheet;
  QColor artifactSheetTint;
  // The outputs popover's glass: the sheen at its top, the top of its rim, the close shadow
  // that sets it on the surface.
  QColor popoverSheen;
  QColor popoverRimTop;
  QColor popoverContactShadow;
  // The image lightbox, the same in both appearances: the backdrop, the fill and rim of its
  // round buttons, and one layer of the shown image's soft shadow.
  QColor lightboxBackdrop;
  QColor lightboxButtonFill;
  QColor lightboxButtonRim;
  QColor lightboxShadowLayer;

  static const SemanticColors& light();
  static const SemanticColors& dark();
  static const SemanticColors& forDarkMode(bool isDark);
  // The instance for the shared theme manager's dark flag.
  static const SemanticColors& current();
};
