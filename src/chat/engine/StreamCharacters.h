#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>

// The punctuation that cuts a streamed reply into pieces, and counting as the user counts.
// A clause break ends the text that joins the reply's blocks; a sentence end (a clause break
// other than a comma) lets a tool card held behind the text follow it.
namespace StreamCharacters {

// 。！？!?；;：:…，,、 and the line feed.
const QSet<QChar>& clauseBreakCharacters();
// The clause breaks without ，,、.
const QSet<QChar>& sentenceEndCharacters();

// Position of the text's last clause break; none without one.
std::optional<qsizetype> lastClauseBreak(QStringView text);
bool endsSentence(QStringView text);

// Characters as the user sees them (grapheme clusters), not UTF-16 units.
qsizetype count(QStringView text);
// Whether the text has at least `limit` characters; counts only when its units could reach it.
bool hasAtLeast(QStringView text, qsizetype limit);
// The first `limit` characters as the user sees them; the whole text when it is shorter.
QString first(const QString& text, qsizetype limit);

}  // namespace StreamCharacters
