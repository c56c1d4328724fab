#include "chat/engine/GraphemeCut.h"

#include <QTextBoundaryFinder>

std::optional<qsizetype> GraphemeCut::prefixLength(const QString& text, qsizetype clusters) {
  // Every character takes at least one code unit, so a short text needs no walk.
  if (text.size() <= clusters) return std::nullopt;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype counted = 0;
  qsizetype cut = 0;
  while (counted < clusters) {
    const qsizetype next = finder.toNextBoundary();
    if (next < 0) return std::nullopt;
    cut = next;
    ++counted;
  }
  if (cut >= text.size()) return std::nullopt;
  return cut;
}
