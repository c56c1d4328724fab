#include "chat/sessions/SessionText.h"

#include "chat/engine/GraphemeCut.h"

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

bool isPlaceholderTitle(const QString& title) {
  return title.isEmpty() || title == QStringLiteral("新对话");
}

QString firstLineTitle(const QString& text) {
  constexpr qsizetype titleCharacters = 20;
  const QString line = trimBlanks(text.section(u'\n', 0, 0));
  const std::optional<qsizetype> cut = GraphemeCut::prefixLength(line, titleCharacters);
  return cut ? line.left(*cut) : line;
}

}  // namespace SessionText
