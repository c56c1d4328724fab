#pragma once

class QPlainTextEdit;

// Sizes a multi-line input to the lines its text wraps into now, kept between `minLines` and
// `maxLines` (a longer text scrolls inside), plus `padding` pixels.
void kitFitPlainLines(QPlainTextEdit* input, int minLines, int maxLines, int padding);
