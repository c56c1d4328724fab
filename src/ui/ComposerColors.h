#pragma once

#include "ui/ShadowToken.h"

#include <QColor>

class QWidget;

// The chat input's and message list's own looks that no general role holds: the model picker's
// vendor and tag colours, the shadows and dark discs of the composer's cards, the user
// message's bubble and the voice bar's spinner.
struct ComposerColors {
  // Model badges by vendor; `otherVendor` for any vendor not named.
  QColor zhipu;
  QColor deepseek;
  QColor doubao;
  QColor moonshot;
  QColor qwen;
  QColor otherVendor;
  // Model tags: price, image understanding, reasoning.
  QColor priceTag;
  QColor imageTag;
  QColor reasoningTag;
  // The disc behind a pending attachment's remove cross, at rest and with the card hovered.
  QColor removeDisc;
  QColor removeDiscHovered;
  // The "@" lists' card: its upward shadow and its thin inside edge.
  ShadowToken listCardShadow;
  QColor listCardEdge;
  // The skill form card's soft shadow and the "back to latest" button's drop shadow.
  QColor formCardShadow;
  QColor jumpButtonShadow;
  // The user message's bubble.
  QColor userBubble;
  // The voice bar's spinner while a recording is transcribed.
  QColor spinner;
  // The hairline between a list's header and its rows, and between rows.
  QColor listDivider;

  static const ComposerColors& light();
  static const ComposerColors& dark();
  static const ComposerColors& forDarkMode(bool isDark);

  // Gives a label's or a button's text `colour` through its palette (and a frame's line).
  static void setTextColour(QWidget* widget, const QColor& colour);
  // Fills a plain widget's background with `colour` through its palette.
  static void setFill(QWidget* widget, const QColor& colour);
};
