#pragma once

#include <QString>

#include <optional>

// Cutting texts by user-perceived characters (grapheme clusters), so a cut never splits an
// emoji, a flag or a letter from its accent.
namespace GraphemeCut {

// The number of code units that the first `clusters` characters of `text` take; none when the
// text has no more than `clusters` characters (nothing to cut).
std::optional<qsizetype> prefixLength(const QString& text, qsizetype clusters);

}  // namespace GraphemeCut
