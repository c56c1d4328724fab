#pragma once

#include <QFont>

// The app's one typeface. Sizes are in logical pixels (the design's points), so text keeps its
// proportion to the layout metrics whatever the screen's font DPI says.

// The family every view draws text in (Debian's fonts-noto-cjk).
QString appFontFamily();

// The face weight used for a requested weight: ultra light and thin give thin; semibold, heavy
// and black give bold; and a weight outside the standard steps gives regular.
QFont::Weight appFontFaceWeight(QFont::Weight requested);

// The app font at `size` logical pixels. Where the family is not installed, Qt's own fallback
// draws the text at the same size and weight.
QFont appFont(qreal size, QFont::Weight weight = QFont::Normal);

// The app font for the app's own fixed texts in Chinese and Latin letters (titles, labels,
// buttons): drawn without OpenType shaping, which those scripts do without (only Latin kerning
// pairs are left out), so the first text of a size does not load the face's layout tables, a
// few milliseconds for each size of the CJK faces. Never for what the user or the service
// wrote: other scripts need shaping.
QFont appLabelFont(qreal size, QFont::Weight weight = QFont::Normal);

// The fixed-width variant of the app font (its monospaced CJK family), for figures that line
// up: totals and limits.
QFont appFixedWidthFont(qreal size, QFont::Weight weight = QFont::Normal);

// Makes the app font (13, regular) the application's default, so widgets that set no font of
// their own draw in it. Called once at start-up, before the theme manager is made.
void registerAppFonts();
