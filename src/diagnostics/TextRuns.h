#pragma once

#include <QChar>
#include <QString>

#include <array>
#include <string_view>
#include <vector>

// A text read for secrets by hand-written scanners, in time linear in its length: where each run
// of one kind of character ends is found once for the whole text, the first time it is asked,
// so a scan that starts at many places reads every character a bounded number of times. No
// pattern engine reads it, so no match or backtracking limit can leave a secret unread.
class TextRuns {
 public:
  // The kinds of character a scanner walks over.
  enum Kind {
    blank,              // an ASCII blank or line break (what a pattern's \s takes)
    notBlank,           // anything but those (an argument of a command line)
    spaceOrTab,         // a blank within a line
    digit,              // 0-9
    letter,             // A-Z a-z
    alnum,              // A-Z a-z 0-9
    word,               // alnum and _
    key,                // word, '.' and '-': a key's characters
    keyPhrase,          // key characters and blanks within a line: "Password for bob"
    tokenBody,          // word and '-'
    alnumDash,          // alnum and '-'
    upperAlnum,         // A-Z 0-9
    base64,             // alnum, '+', '/'
    base64Wide,         // base64 and '=', '_', '-': where a cloud key's secret may not go on
    base64Body,         // base64 and '='
    notQuoteOrBreak,    // anything but a quote, a backslash or a line break (a cookie's value)
    notBracketOrBreak,  // anything but ( ) （ ） or a line break (a note after a label)
    notValueEnd,        // anything but blanks and " ' \ , ; } & (a bearer token)
    notSentenceEnd,     // anything but blanks and " ' \ , ; (a code said in a sentence)
    urlCharacter,       // anything but blanks, quotes, a backslash, < and >
    urlPathCharacter,   // an ASCII urlCharacter but ? # and what prose puts around an address:
                        // , ; ( ) [ ] { } (a URL's path, up to its query)
    kindCount,
  };

  explicit TextRuns(const QString& text);

  const QString& text() const { return text_; }
  qsizetype size() const { return text_.size(); }
  // The character at `at`, or NUL past either end, so scanners need no bounds of their own.
  QChar at(qsizetype at) const { return at >= 0 && at < text_.size() ? text_[at] : QChar(); }

  static bool is(Kind kind, QChar c);
  bool is(Kind kind, qsizetype at) const { return at >= 0 && at < size() && is(kind, text_[at]); }
  // The end of the run of `kind` that starts at `from`: `from` itself where none does.
  qsizetype runEnd(Kind kind, qsizetype from) const;
  // Whether `prefix` stands at `at` (ASCII letters of it in either case, when asked).
  bool startsWith(qsizetype at, std::u16string_view prefix, bool anyCase = false) const;
  // Where the first four digits in a row at or after `from` end, or -1.
  qsizetype fourDigitsEnd(qsizetype from) const;

 private:
  const QString& text_;
  mutable std::array<std::vector<qsizetype>, kindCount> ends_;
  mutable std::vector<qsizetype> fourDigits_;
};

// The ends of a scan that steps through a text by a rule of its own (a value's characters up to
// what ends it), kept for every position it passed: scans that start at many places, and run
// into each other, read each position once.
class StepEnds {
 public:
  explicit StepEnds(qsizetype size) : size_(size) {}

  // `step(at)` is where the scan goes on from `at`, or -1 where it stops at `at`.
  template <typename Step>
  qsizetype from(qsizetype start, const Step& step) {
    if (ends_.empty()) ends_.assign(size_t(size_) + 1, -1);
    std::vector<qsizetype> passed;
    qsizetype at = start;
    qsizetype end = -1;
    while (end < 0) {
      if (ends_[size_t(at)] >= 0) {
        end = ends_[size_t(at)];
        break;
      }
      passed.push_back(at);
      const qsizetype next = at < size_ ? step(at) : -1;
      if (next < 0)
        end = at;
      else
        at = next;
    }
    for (const qsizetype position : passed) ends_[size_t(position)] = end;
    return end;
  }

 private:
  qsizetype size_ = 0;
  std::vector<qsizetype> ends_;
};

inline bool isAsciiDigit(QChar c) {
  return c.unicode() >= u'0' && c.unicode() <= u'9';
}
inline bool isAsciiLetter(QChar c) {
  const char16_t u = c.unicode() | 0x20;
  return u >= u'a' && u <= u'z';
}
inline bool isAsciiUpper(QChar c) {
  return c.unicode() >= u'A' && c.unicode() <= u'Z';
}
inline bool isAsciiAlnum(QChar c) {
  return isAsciiDigit(c) || isAsciiLetter(c);
}
inline char16_t asciiLower(QChar c) {
  return isAsciiUpper(c) ? char16_t(c.unicode() | 0x20) : c.unicode();
}
