#include "chat/engine/StreamCharacters.h"

#include <QString>
#include <QTextBoundaryFinder>

namespace StreamCharacters {

const QSet<QChar>& clauseBreakCharacters() {
  static const QSet<QChar> set = [] {
    QSet<QChar> breaks = sentenceEndCharacters();
    for (const QChar comma : QStringView(u"，,、")) breaks.insert(comma);
    return breaks;
  }();
  return set;
}

const QSet<QChar>& sentenceEndCharacters() {
  static const QSet<QChar> set = [] {
    QSet<QChar> ends;
    for (const QChar end : QStringView(u"。！？!?；;：:…\n")) ends.insert(end);
    return ends;
  }();
  return set;
}

std::optional<qsizetype> lastClauseBreak(QStringView text) {
  const QSet<QChar>& breaks = clauseBreakCharacters();
  for (qsizetype i = text.size() - 1; i >= 0; --i) {
    if (breaks.contains(text[i])) return i;
  }
  return std::nullopt;
}

bool endsSentence(QStringView text) {
  return !text.isEmpty() && sentenceEndCharacters().contains(text.back());
}

qsizetype count(QStringView text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
  qsizetype characters = 0;
  while (finder.toNextBoundary() > 0) ++characters;
  return characters;
}

bool hasAtLeast(QStringView text, qsizetype limit) {
  // A character takes one unit or more, so fewer units than the limit settle it uncounted.
  return text.size() >= limit && count(text) >= limit;
}

QString first(const QString& text, qsizetype limit) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype end = 0;
  for (qsizetype taken = 0; taken < limit; ++taken) {
    const qsizetype next = finder.toNextBoundary();
    if (next <= 0) return text;
    end = next;
  }
  return text.first(end);
}

}  // namespace StreamCharacters
