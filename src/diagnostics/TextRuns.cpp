#include "diagnostics/TextRuns.h"

TextRuns::TextRuns(const QString& text) : text_(text) {}

bool TextRuns::is(Kind kind, QChar c) {
  const char16_t u = c.unicode();
  switch (kind) {
    case blank:
      return u == u' ' || (u >= u'\t' && u <= u'\r');
    case notBlank:
      return !is(blank, c);
    case spaceOrTab:
      return u == u' ' || u == u'\t';
    case digit:
      return isAsciiDigit(c);
    case letter:
      return isAsciiLetter(c);
    case alnum:
      return isAsciiAlnum(c);
    case word:
      return isAsciiAlnum(c) || u == u'_';
    case key:
      return isAsciiAlnum(c) || u == u'_' || u == u'.' || u == u'-';
    case keyPhrase:
      return is(key, c) || is(spaceOrTab, c);
    case tokenBody:
      return isAsciiAlnum(c) || u == u'_' || u == u'-';
    case alnumDash:
      return isAsciiAlnum(c) || u == u'-';
    case upperAlnum:
      return isAsciiUpper(c) || isAsciiDigit(c);
    case base64:
      return isAsciiAlnum(c) || u == u'+' || u == u'/';
    case base64Wide:
      return is(base64, c) || u == u'=' || u == u'_' || u == u'-';
    case base64Body:
      return is(base64, c) || u == u'=';
    case notQuoteOrBreak:
      return u != u'"' && u != u'\'' && u != u'\\' && u != u'\r' && u != u'\n';
    case notBracketOrBreak:
      return u != u'(' && u != u')' && u != u'（' && u != u'）' && u != u'\r' && u != u'\n';
    case notValueEnd:
      return !is(blank, c) && u != u'"' && u != u'\'' && u != u'\\' && u != u',' && u != u';' &&
             u != u'}' && u != u'&';
    case notSentenceEnd:
      return !is(blank, c) && u != u'"' && u != u'\'' && u != u'\\' && u != u',' && u != u';';
    case urlCharacter:
      return !is(blank, c) && u != u'"' && u != u'\'' && u != u'\\' && u != u'<' && u != u'>';
    case urlPathCharacter:
      return u < 0x80 && is(urlCharacter, c) &&
             std::u16string_view(u"?#,;()[]{}").find(u) == std::u16string_view::npos;
    case kindCount:
      break;
  }
  return false;
}

qsizetype TextRuns::runEnd(Kind kind, qsizetype from) const {
  if (from < 0 || from >= size() || !is(kind, text_[from])) return from;
  std::vector<qsizetype>& ends = ends_[kind];
  if (ends.empty()) {
    ends.resize(size_t(size()) + 1);
    ends[size_t(size())] = size();
    for (qsizetype i = size() - 1; i >= 0; --i)
      ends[size_t(i)] = is(kind, text_[i]) ? ends[size_t(i) + 1] : i;
  }
  return ends[size_t(from)];
}

bool TextRuns::startsWith(qsizetype at, std::u16string_view prefix, bool anyCase) const {
  if (at < 0 || at + qsizetype(prefix.size()) > size()) return false;
  for (size_t k = 0; k < prefix.size(); ++k) {
    const QChar c = text_[at + qsizetype(k)];
    if (anyCase ? asciiLower(c) != asciiLower(QChar(prefix[k])) : c.unicode() != prefix[k])
      return false;
  }
  return true;
}

qsizetype TextRuns::fourDigitsEnd(qsizetype from) const {
  if (from < 0 || from >= size()) return -1;
  if (fourDigits_.empty()) {
    fourDigits_.assign(size_t(size()) + 1, -1);
    for (qsizetype i = size() - 1; i >= 0; --i)
      fourDigits_[size_t(i)] = runEnd(digit, i) - i >= 4 ? i + 4 : fourDigits_[size_t(i) + 1];
  }
  return fourDigits_[size_t(from)];
}
