#pragma once

#include <QColor>
#include <QFont>

// The colours and fonts that rendered chat text is drawn in, resolved from the UI kit's theme
// for one appearance. A rendering is built for one of these, so the render cache keys on it.
struct MarkdownTheme {
  bool isDark = false;
  QColor text;
  QColor secondary;  // quotes, rules, code comments, list markers' base
  QColor link;
  QColor codeString;   // orange
  QColor codeNumber;   // blue
  QColor codeKeyword;  // pink
  QColor codeFill;     // behind a code block
  QColor codeBorder;
  QColor codeDivider;  // under a code block's header
  QColor tableBorder;
  QColor tableHeaderFill;
  QColor quoteBar;
  QColor listMarker;
  QColor copied;     // green, a copy label's feedback
  QColor selection;  // behind selected text
  QFont body;
  QFont strong;
  QFont code;
  QFont codeHeader;

  // The appearance's theme: the colour sets of the UI kit for a dark or light look.
  static const MarkdownTheme& forDarkMode(bool isDark);
};
