#include "chat/render/MarkdownInline.h"

#include <QVarLengthArray>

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

// The position of the "]" that closes the "[" at `at`, or -1.
qsizetype markdownInlineBracketEnd(QStringView s, qsizetype at) {
  int depth = 0;
  for (qsizetype i = at; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c == u'\\') {
      ++i;
    } else if (c == u'`') {
      qsizetype ticks = 1;
      while (i + ticks < s.size() && s[i + ticks] == u'`') ++ticks;
      const qsizetype end = markdownInlineCodeSpanEnd(s, i, ticks);
      i = end < 0 ? i + ticks - 1 : end + ticks - 1;
    } else if (c == u'[') {
      ++depth;
    } else if (c == u']') {
      if (--depth == 0) return i;
    }
  }
  return -1;
}

// Reads "(destination "title")" at `at`; gives the destination and the position after ")".
bool markdownInlineLinkTarget(QStringView s, qsizetype at, QStringView& url, qsizetype& after) {
  if (at >= s.size() || s[at] != u'(') return false;
  qsizetype i = at + 1;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n')) ++i;
  qsizetype start = i;
  if (i < s.size() && s[i] == u'<') {
    start = ++i;
    while (i < s.size() && s[i] != u'>' && s[i] != u'\n') ++i;
    if (i >= s.size() || s[i] != u'>') return false;
    url = s.sliced(start, i - start);
    ++i;
  } else {
    int depth = 0;
    while (i < s.size() && !s[i].isSpace()) {
      if (s[i] == u'\\' && i + 1 < s.size()) {
        i += 2;
        continue;
      }
      if (s[i] == u'(') ++depth;
      if (s[i] == u')') {
        if (depth == 0) break;
        --depth;
      }
      ++i;
    }
    url = s.sliced(start, i - start);
  }
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n')) ++i;
  if (i < s.size() && (s[i] == u'"' || s[i] == u'\'')) {
    const QChar quote = s[i];
    ++i;
    while (i < s.size() && s[i] != quote) i += s[i] == u'\\' ? 2 : 1;
    if (i >= s.size()) return false;
    ++i;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\n')) ++i;
  }
  if (i >= s.size() || s[i] != u')') return false;
  after = i + 1;
  return true;
}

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
        const qsizetype end = markdownInlineCodeSpanEnd(s, i, ticks);
        if (end < 0) {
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
        const qsizetype close = markdownInlineBracketEnd(s, open);
        QStringView url;
        qsizetype after = 0;
        if (close < 0 || !markdownInlineLinkTarget(s, close + 1, url, after)) {
          i = open + 1;
          continue;
        }
        flushText(i);
        urls_.append(url.toString());
        parse(s.sliced(open + 1, close - open - 1), int(urls_.size() - 1));
        i = after;
        textStart = i;
      } else if (c == u'<' && link < 0) {
        const qsizetype close = s.indexOf(u'>', i + 1);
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

  void processEmphasis(qsizetype first) {
    const qsizetype end = tokens_.size();
    for (qsizetype closer = first; closer < end; ++closer) {
      MarkdownInlineToken& c = tokens_[closer];
      if (c.kind != MarkdownInlineKind::delimiter) continue;
      while (c.canClose && c.count > 0) {
        const qsizetype opener = findOpener(first, closer);
        if (opener < 0) break;
        MarkdownInlineToken& o = tokens_[opener];
        const bool tilde = c.text[0] == u'~';
        const qint16 use = tilde ? c.count : (o.count >= 2 && c.count >= 2 ? 2 : 1);
        const quint8 flag = tilde ? MarkdownStyle::strike
                                  : (use == 2 ? MarkdownStyle::strong : MarkdownStyle::emphasis);
        for (qsizetype k = opener + 1; k < closer; ++k) {
          tokens_[k].flags |= flag;
          if (tokens_[k].kind == MarkdownInlineKind::delimiter)
            tokens_[k].canOpen = tokens_[k].canClose = false;
        }
        o.count -= use;
        c.count -= use;
      }
      if (c.count > 0 && !c.canOpen) c.canClose = false;
    }
    for (qsizetype k = first; k < end; ++k)
      if (tokens_[k].kind == MarkdownInlineKind::delimiter)
        tokens_[k].canOpen = tokens_[k].canClose = false;
  }

  qsizetype findOpener(qsizetype first, qsizetype closer) const {
    const MarkdownInlineToken& c = tokens_[closer];
    for (qsizetype k = closer - 1; k >= first; --k) {
      const MarkdownInlineToken& o = tokens_[k];
      if (o.kind != MarkdownInlineKind::delimiter || !o.canOpen || o.count == 0 ||
          o.text[0] != c.text[0] || o.link != c.link)
        continue;
      if (c.text[0] == u'~') {
        if (o.count == c.count) return k;
        continue;
      }
      // The rule of three: a run that can both open and close pairs only when the lengths
      // together are no multiple of three, unless both are.
      if ((o.canClose || c.canOpen) && (o.originalCount + c.originalCount) % 3 == 0 &&
          !(o.originalCount % 3 == 0 && c.originalCount % 3 == 0))
        continue;
      return k;
    }
    return -1;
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
