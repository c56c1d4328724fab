#pragma once

#include <QString>
#include <QStringView>

// `text` without the spaces and tabs at its ends; line breaks and other white space stay, as
// the user typed them.
inline QString trimmedSpacesAndTabs(QStringView text) {
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return text.sliced(start, end - start).toString();
}
