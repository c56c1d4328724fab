#include "core/LeadingCharacters.h"

#include <QTextBoundaryFinder>

QString leadingCharacters(const QString& text, int count) {
  if (count <= 0) return QString();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int seen = 0;
  qsizetype end = 0;
  while (seen < count && (end = finder.toNextBoundary()) > 0) ++seen;
  return seen < count ? text : text.left(end);
}

qsizetype characterCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}
