#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <iterator>

// `text` without the characters `blank` takes at either end; those inside stay.
template <typename Blank>
QString trimmedEnds(QStringView text, Blank blank) {
  const auto first = std::find_if_not(text.begin(), text.end(), blank);
  const auto last =
      std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), blank).base();
  return QStringView(first, last).toString();
}

// A tab or a space of any width (the plain, the no-break, the ideographic ...): what is
// trimmed from a line the user typed, where line breaks stay.
inline bool isTabOrAnySpace(QChar c) {
  return c == u'\t' || c.category() == QChar::Separator_Space;
}
