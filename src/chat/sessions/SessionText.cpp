#include "chat/sessions/SessionText.h"

namespace SessionText {

namespace {

bool isBlankCharacter(QChar c) {
  return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

}  // namespace

QString trimBlanks(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isBlankCharacter(text.at(begin))) ++begin;
  while (end > begin && isBlankCharacter(text.at(end - 1))) --end;
  return text.mid(begin, end - begin);
}

QString head(const QString& text, qsizetype count) {
  return text.left(count);
}

}  // namespace SessionText
