#pragma once

#include <Qt>

class QLabel;
class QString;

// A one-line label that gives way to the rest of its row. It keeps its whole text (its size
// hint, what assistive technology reads, `text()`), may be laid out narrower than that, down to
// a few characters, and then draws the text cut by `mode`, with the whole text as its tooltip
// while it is cut and none otherwise. The label keeps its own font, palette and alignment, so
// helpers that tint labels by their palette still reach it. For names the user chooses, which
// may be long enough to push a row's dates and buttons out of the window.
void kitElideLabel(QLabel* label, Qt::TextElideMode mode = Qt::ElideRight);

// The text `label` draws at its present width: its whole text unless kitElideLabel cut it.
QString kitShownText(const QLabel* label);
