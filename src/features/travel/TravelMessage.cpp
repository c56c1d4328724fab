#include "features/travel/TravelMessage.h"

namespace {

bool isLineBlank(QChar c) {
  return c == u'\t' || c.category() == QChar::Separator_Space;
}

}  // namespace

QString trimTravelBlanks(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isLineBlank(text.at(start))) ++start;
  while (end > start && isLineBlank(text.at(end - 1))) --end;
  return text.mid(start, end - start);
}
