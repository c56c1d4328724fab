#pragma once

#include "ui/BubbleThemeColor.h"

#include <QColor>
#include <QList>

class QPalette;

// One colour set of the app, in a light and a dark instance.
enum class BubbleColor;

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
  // Confirm buttons of actions that destroy something, and error text under fields.
  QColor destructive;

  // The desktop's label colours, falling in strength: lists, the sidebar, the usage centre and
  // the other screens drawn after the system's own.
  QColor label;            // headings and row titles
  QColor secondaryLabel;   // subtitles, counts, idle symbols
  QColor tertiaryLabel;    // hints and disabled text
  QColor quaternaryLabel;  // placeholder symbols, faint discs, an inactive window's buttons
  // Row fills: the selected row, and a hovered row that is not selected.
  QColor selectionFill;
  QColor hoverFill;
  // The desktop's accent (selection, links and switches of the system-drawn screens) and the
  // red of count badges and errors there.
  QColor systemAccent;
  QColor systemRed;

  static const Theme& light();
  static const Theme& dark();

  // The Qt palette for standard widgets in this colour set.
  QPalette palette() const;
  // The colours of a notice of `kind`.
  const BubbleThemeColor& bubble(BubbleColor kind) const;
};
