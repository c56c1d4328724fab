#include "chat/render/MarkdownInline.h"

#include <QHash>
#include <QList>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace {

enum class MarkdownInlineKind : quint8 { text, delimiter };

struct MarkdownInlineToken {
  QStringView text;
  MarkdownInlineKind kind = MarkdownInlineKind::text;
  quint8 flags = 0;
  bool canOpen = false;
  bool canClose = false;
  qint16 count = 0;  // delimiters left unmatched
  qint16 originalCount = 0;
  int link = -1;
};

using MarkdownInlineTokens = QVarLengthArray<MarkdownInlineToken, 64>;

bool markdownInlineIsPunctuation(QChar c) {
  return c.isPunct() || c.isSymbol();
}

bool markdownInlineIsAsciiPunctuation(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '!' && u <= '/') || (u >= ':' && u <= '@') || (u >= '[' && u <= '`') ||
         (u >= '{' && u <= '~');
}

// The end of a code span opened by `ticks` backticks at `at`, or -1.
qsizetype markdownInlineCodeSpanEnd(QStringView s, qsizetype at, qsizetype ticks) {
  qsizetype i = at + ticks;
  while (i < s.size()) {
    if (s[i] != u'`') {
      ++i;
      continue;
    }
    qsizetype run = i;
    while (run < s.size() && s[run] == u'`') ++run;
    if (run - i == ticks) return i;
    i = run;
  }
  return -1;
}

// The last start of a run of each length of backticks from `from` on.
QHash<qsizetype, qsizetype> markdownInlineLastRuns(QStringView s, qsizetype from) {
  QHash<qsizetype, qsizetype> last;
  for (qsizetype i = from; i < s.size();) {
    if (s[i] != u'`') {
      ++i;
      continue;
    }
    qsizetype run = i;
    while (run < s.size() && s[run] == u'`') ++run;
    last.insert(run - i, i);
    i = run;
  }
  return last;
}

// Where the scans that links need end, worked out once for every position from `from` on in
// one pass from the end, so that no "[" or link target walks the rest of the text again.
// Positions are kept in 32 bits to halve the table; `fits` says which texts that allows.
class MarkdownInlineScans {
 public:
  static bool fits(QStringView s) { return s.size() < std::numeric_limits<qint32>::max(); }

  MarkdownInlineScans(QStringView s, qsizetype from)
      : s_(s), from_(from), ends_(s.size() - from + 1) {
    const qsizetype n = s.size();
    ends_[n - from] = {-1, qint32(n), qint32(n), -2};
    // The first run of each length of backticks starting after the position in hand.
    QHash<qsizetype, qsizetype> nextRun;
    qsizetype runEnd = n;
    for (qsizetype v = n - 1; v >= from; --v) {
      const QChar c = s[v];
      if (c == u'`' && (v + 1 == n || s[v + 1] != u'`')) runEnd = v + 1;
      Ends& ends = ends_[v - from];
      ends.tail = -2;
      // A bracket scan steps over an escaped character and over a whole code span.
      qsizetype next = v + 1;
      if (c == u'\\') {
        next = v + 2;
      } else if (c == u'`') {
        const qsizetype closer = nextRun.value(runEnd - v, -1);
        next = closer < 0 ? runEnd : closer + runEnd - v;
      }
      if (c == u']') {
        ends.close = qint32(v);
      } else if (c == u'[') {
        const qsizetype inner = closeAt(v + 1);
        ends.close = qint32(inner < 0 ? -1 : closeAt(inner + 1));
      } else {
        ends.close = qint32(closeAt(next));
      }
      if (c.isSpace() || c == u')') {
        ends.urlEnd = qint32(v);
      } else if (c == u'\\' && v + 1 < n) {
        ends.urlEnd = qint32(urlEndAt(v + 2));
      } else if (c == u'(') {
        const qsizetype inner = urlEndAt(v + 1);
        ends.urlEnd = qint32(inner < n && s[inner] == u')' ? urlEndAt(inner + 1) : inner);
      } else {
        ends.urlEnd = qint32(urlEndAt(v + 1));
      }
      ends.angleEnd = c == u'>' || c == u'\n' ? qint32(v) : ends_[v + 1 - from].angleEnd;
      if (c == u'`' && (v == 0 || s[v - 1] != u'`')) nextRun.insert(runEnd - v, v);
    }
  }

  // The "]" that closes the "[" at `open`, or -1.
  qsizetype bracketEnd(qsizetype open) const { return closeAt(open + 1); }

  // Reads "(destination "title")" at `at`; gives the destination and the position after ")".
  bool linkTarget(qsizetype at, QStringView& url, qsizetype& after) {
    const QStringView s = s_;
    if (at >= s.size() || s[at] != u'(') return false;
    qsizetype i = skipSpace(at + 1);
    qsizetype start = i;
    if (i < s.size() && s[i] == u'<') {
      start = i + 1;
      i = ends_[start - from_].angleEnd;
      if (i >= s.size() || s[i] != u'>') return false;
      url = s.sliced(start, i - start);
      ++i;
    } else {
      i = urlEndAt(i);
      url = s.sliced(start, i - start);
    }
    // Many destinations can end at the same place; what follows is read once.
    qint32& tail = ends_[i - from_].tail;
    if (tail == -2) tail = qint32(targetTail(i));
    after = tail;
    return after >= 0;
  }

 private:
  qsizetype closeAt(qsizetype v) const { return v >= s_.size() ? -1 : ends_[v - from_].close; }
  qsizetype urlEndAt(qsizetype v) const {
    return v >= s_.size() ? s_.size() : ends_[v - from_].urlEnd;
  }

  qsizetype skipSpace(qsizetype i) const {
    while (i < s_.size() && (s_[i] == u' ' || s_[i] == u'\t' || s_[i] == u'\n')) ++i;
    return i;
  }

  // The optional title and the ")" after a destination ending at `i`: the position after ")",
  // or -1.
  qsizetype targetTail(qsizetype i) const {
    const QStringView s = s_;
    i = skipSpace(i);
    if (i < s.size() && (s[i] == u'"' || s[i] == u'\'')) {
      const QChar quote = s[i];
      ++i;
      while (i < s.size() && s[i] != quote) i += s[i] == u'\\' ? 2 : 1;
      if (i >= s.size()) return -1;
      i = skipSpace(i + 1);
    }
    if (i >= s.size() || s[i] != u')') return -1;
    return i + 1;
  }

  // For each position from `from_` on, where the scans started there end.
  struct Ends {
    qint32 close;     // the "]" at which the brackets from here on are one short, or -1
    qint32 urlEnd;    // the end of a bare link destination: white space or its unbalanced ")"
    qint32 angleEnd;  // the first ">" or line break
    qint32 tail;      // after the title and ")" of a destination ending here: -1 none, -2 unread
  };

  QStringView s_;
  qsizetype from_;
  QVarLengthArray<Ends, 128> ends_;
};

// The address of an autolink "<...>" content, or null when it is none.
QString markdownInlineAutolink(QStringView inner) {
  if (inner.isEmpty()) return {};
  for (const QChar c : inner)
    if (c.isSpace() || c == u'<') return {};
  qsizetype colon = inner.indexOf(u':');
  if (colon >= 2 && colon <= 32 && inner[0].isLetter() && inner[0].unicode() < 128) {
    bool scheme = true;
    for (qsizetype i = 1; i < colon; ++i) {
      const QChar c = inner[i];
      scheme = scheme && c.unicode() < 128 &&
               (c.isLetterOrNumber() || c == u'+' || c == u'.' || c == u'-');
    }
    if (scheme) return inner.toString();
  }
  const qsizetype at = inner.indexOf(u'@');
  if (at > 0 && at + 1 < inner.size() && inner.indexOf(u'.', at) > at)
    return QStringLiteral("mailto:") + inner.toString();
  return {};
}

class MarkdownInlineParser {
 public:
  MarkdownInlineParser(MarkdownInlineTokens& tokens, QList<QString>& urls)
      : tokens_(tokens), urls_(urls) {}

  void parse(QStringView s, int link) {
    const qsizetype first = tokens_.size();
    qsizetype textStart = 0;
    const auto flushText = [&](qsizetype end) {
      if (end > textStart) pushText(s.sliced(textStart, end - textStart), link);
    };
    // Made at the first "[": a reply without links never pays for them. A text too long for
    // its table (over 2^31 characters) keeps its brackets as written.
    std::optional<MarkdownInlineScans> scans;
    // The next ">", good for every "<" before it; -1 once none is left.
    qsizetype nextAngle = -2;
    // Once a code span has found no closer, the last start of a run of each length of backticks
    // up to the end: a later run with none of its length after it has no closer either.
    QHash<qsizetype, qsizetype> lastRuns;
    bool runsKnown = false;
    qsizetype i = 0;
    while (i < s.size()) {
      const QChar c = s[i];
      if (c == u'\\' && i + 1 < s.size() && markdownInlineIsAsciiPunctuation(s[i + 1])) {
        flushText(i);
        pushText(s.sliced(i + 1, 1), link);
        i += 2;
        textStart = i;
      } else if (c == u'`') {
        qsizetype ticks = 1;
        while (i + ticks < s.size() && s[i + ticks] == u'`') ++ticks;
        const bool closerLeft = !runsKnown || lastRuns.value(ticks, -1) >= i + ticks;
        const qsizetype end = closerLeft ? markdownInlineCodeSpanEnd(s, i, ticks) : -1;
        if (end < 0) {
          if (!runsKnown) {
            lastRuns = markdownInlineLastRuns(s, i + ticks);
            runsKnown = true;
          }
          i += ticks;
          continue;
        }
        flushText(i);
        QStringView content = s.sliced(i + ticks, end - i - ticks);
        if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' &&
            !content.trimmed().isEmpty())
          content = content.sliced(1, content.size() - 2);
        MarkdownInlineToken token;
        token.text = content;
        token.flags = MarkdownStyle::code;
        token.link = link;
        tokens_.append(token);
        i = end + ticks;
        textStart = i;
      } else if ((c == u'[' || (c == u'!' && i + 1 < s.size() && s[i + 1] == u'[')) && link < 0) {
        const qsizetype open = c == u'!' ? i + 1 : i;
        if (!scans && MarkdownInlineScans::fits(s)) scans.emplace(s, open);
        const qsizetype close = scans ? scans->bracketEnd(open) : -1;
        QStringView url;
        qsizetype after = 0;
        if (close < 0 || !scans->linkTarget(close + 1, url, after)) {
          i = open + 1;
          continue;
        }
        flushText(i);
        urls_.append(url.toString());
        parse(s.sliced(open + 1, close - open - 1), int(urls_.size() - 1));
        i = after;
        textStart = i;
      } else if (c == u'<' && link < 0) {
        if (nextAngle == -2 || (nextAngle >= 0 && nextAngle <= i))
          nextAngle = s.indexOf(u'>', i + 1);
        const qsizetype close = nextAngle;
        const QString url =
            close < 0 ? QString() : markdownInlineAutolink(s.sliced(i + 1, close - i - 1));
        if (url.isEmpty()) {
          ++i;
          continue;
        }
        flushText(i);
        urls_.append(url);
        pushText(s.sliced(i + 1, close - i - 1), int(urls_.size() - 1));
        i = close + 1;
        textStart = i;
      } else if (c == u'*' || c == u'_' || c == u'~') {
        qsizetype run = 1;
        while (i + run < s.size() && s[i + run] == c) ++run;
        flushText(i);
        pushDelimiter(s, i, run, link);
        i += run;
        textStart = i;
      } else {
        ++i;
      }
    }
    flushText(s.size());
    processEmphasis(first);
  }

 private:
  void pushText(QStringView text, int link) {
    MarkdownInlineToken token;
    token.text = text;
    token.link = link;
    tokens_.append(token);
  }

  void pushDelimiter(QStringView s, qsizetype at, qsizetype run, int link) {
    const QChar c = s[at];
    const QChar before = at > 0 ? s[at - 1] : QChar(u' ');
    const QChar after = at + run < s.size() ? s[at + run] : QChar(u' ');
    const bool left = !after.isSpace() && (!markdownInlineIsPunctuation(after) ||
                                           before.isSpace() || markdownInlineIsPunctuation(before));
    const bool right = !before.isSpace() && (!markdownInlineIsPunctuation(before) ||
                                             after.isSpace() || markdownInlineIsPunctuation(after));
    MarkdownInlineToken token;
    token.text = s.sliced(at, 1);
    token.kind = MarkdownInlineKind::delimiter;
    token.link = link;
    token.count = token.originalCount = qint16(qMin<qsizetype>(run, 0x7fff));
    if (c == u'_') {
      token.canOpen = left && (!right || markdownInlineIsPunctuation(before));
      token.canClose = right && (!left || markdownInlineIsPunctuation(after));
    } else {
      token.canOpen = left;
      token.canClose = right;
    }
    if (c == u'~' && run > 2) token.canOpen = token.canClose = false;
    tokens_.append(token);
  }

  // Pairs closers with openers from left to right, each closer with the nearest opener that
  // fits. The openers still open are kept as a stack, and each kind of closer remembers below
  // which opener none fits it, so that no closer walks over the same openers again.
  void processEmphasis(qsizetype first) {
    const qsizetype end = tokens_.size();
    QVarLengthArray<qsizetype, 32> openers;
    std::array<qsizetype, 18> bottom;
    bottom.fill(first);
    // The insides of the pairs found, styled in one sweep at the end.
    struct Pair {
      qsizetype from, to;
      int style;  // an index into kStyles
    };
    QVarLengthArray<Pair, 16> pairs;
    for (qsizetype closer = first; closer < end; ++closer) {
      MarkdownInlineToken& c = tokens_[closer];
      if (c.kind != MarkdownInlineKind::delimiter) continue;
      const int kind = closerKind(c);
      while (c.canClose && c.count > 0) {
        qsizetype at = openers.size() - 1;
        while (at >= 0 && openers[at] >= bottom[kind] && !canPair(tokens_[openers[at]], c)) --at;
        if (at < 0 || openers[at] < bottom[kind]) {
          bottom[kind] = closer;
          break;
        }
        const qsizetype opener = openers[at];
        MarkdownInlineToken& o = tokens_[opener];
        const bool tilde = c.text[0] == u'~';
        const qint16 use = tilde ? c.count : (o.count >= 2 && c.count >= 2 ? 2 : 1);
        pairs.append({opener + 1, closer, tilde ? 2 : (use == 2 ? 0 : 1)});
        o.count -= use;
        c.count -= use;
        // The openers inside the pair close nothing any more.
        openers.resize(o.count > 0 ? at + 1 : at);
      }
      if (c.canOpen && c.count > 0) openers.append(closer);
    }
    for (qsizetype k = first; k < end; ++k) tokens_[k].canOpen = tokens_[k].canClose = false;
    if (pairs.isEmpty()) return;
    // Per style, how many pairs start and end their inside at each token.
    QVarLengthArray<std::array<int, 3>, 64> depth(end - first + 1);
    std::fill(depth.begin(), depth.end(), std::array<int, 3>{});
    for (const Pair& pair : pairs) {
      ++depth[pair.from - first][pair.style];
      --depth[pair.to - first][pair.style];
    }
    std::array<int, 3> inside{};
    for (qsizetype k = first; k < end; ++k) {
      for (int style = 0; style < 3; ++style) {
        inside[style] += depth[k - first][style];
        if (inside[style] > 0) tokens_[k].flags |= kStyles[style];
      }
    }
  }

  static constexpr std::array<quint8, 3> kStyles = {MarkdownStyle::strong, MarkdownStyle::emphasis,
                                                    MarkdownStyle::strike};

  // Closers of one kind fit the same openers: the kind is the character, and for the rule of
  // three whether the closer can open and its length modulo 3 (a tilde's length is 1 or 2).
  static int closerKind(const MarkdownInlineToken& c) {
    const QChar mark = c.text[0];
    const int character = mark == u'*' ? 0 : (mark == u'_' ? 1 : 2);
    return character * 6 + (c.canOpen ? 3 : 0) + c.originalCount % 3;
  }

  // Whether the opener `o` pairs with the closer `c`.
  static bool canPair(const MarkdownInlineToken& o, const MarkdownInlineToken& c) {
    if (o.text[0] != c.text[0] || o.link != c.link) return false;
    if (c.text[0] == u'~') return o.count == c.count;
    // The rule of three: a run that can both open and close pairs only when the lengths
    // together are no multiple of three, unless both are.
    return !((o.canClose || c.canOpen) && (o.originalCount + c.originalCount) % 3 == 0 &&
             !(o.originalCount % 3 == 0 && c.originalCount % 3 == 0));
  }

  MarkdownInlineTokens& tokens_;
  QList<QString>& urls_;
};

}  // namespace

void MarkdownInline::appendParsed(QStringView source, MarkdownAttributedText& out,
                                  MarkdownStyle base) {
  MarkdownInlineTokens tokens;
  QList<QString> urls;
  MarkdownInlineParser(tokens, urls).parse(source, -1);
  out.reserve(out.size() + source.size());
  int openLink = -1;
  qsizetype linkStart = 0;
  const auto closeLink = [&] {
    if (openLink >= 0 && out.size() > linkStart)
      out.setLink(linkStart, out.size() - linkStart, urls[openLink]);
    openLink = -1;
  };
  for (const MarkdownInlineToken& token : tokens) {
    if (token.link != openLink) {
      closeLink();
      openLink = token.link;
      linkStart = out.size();
    }
    MarkdownStyle style = base;
    style.flags |= token.flags;
    if (token.kind == MarkdownInlineKind::text) {
      out.append(token.text, style);
    } else {
      for (qint16 k = 0; k < token.count; ++k) out.append(token.text, style);
    }
  }
  closeLink();
}

MarkdownAttributedText MarkdownInline::parsed(QStringView source, MarkdownStyle base) {
  MarkdownAttributedText out;
  appendParsed(source, out, base);
  return out;
}
