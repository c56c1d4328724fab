#pragma once

#include <QString>

// The first `count` characters of a text as the user counts them (grapheme clusters, so an
// emoji or a letter with its accent is never cut in half); the whole text when it is shorter.
QString leadingCharacters(const QString& text, int count);

// How many characters a text has as the user counts them (grapheme clusters).
qsizetype characterCount(const QString& text);
