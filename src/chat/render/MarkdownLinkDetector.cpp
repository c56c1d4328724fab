#include "chat/render/MarkdownLinkDetector.h"

namespace {

// Characters that may stand in an address; CJK text and full-width punctuation end it.
bool markdownLinkAddressCharacter(QChar c) {
  const char16_t u = c.unicode();
  if (u <= 0x20 || u >= 0x7F) return false;
  return u != '<' && u != '>' && u != '"' && u != '`' && u != '{' && u != '}' && u != '|' &&
         u != '\\' && u != '^';
}

// The end of an address that starts at `start`: trailing sentence punctuation and an
// unbalanced closing parenthesis are not part of it.
qsizetype markdownLinkAddressEnd(QStringView text, qsizetype start) {
  qsizetype end = start;
  while (end < text.size() && markdownLinkAddressCharacter(text[end])) ++end;
  while (end > start) {
    const QChar last = text[end - 1];
    if (QStringView(u".,;:!?'*").contains(last)) {
      --end;
    } else if (last == u')' || last == u']') {
      const QChar open = last == u')' ? u'(' : u'[';
      const QStringView body = text.sliced(start, end - start);
      if (body.count(open) >= body.count(last)) break;
      --end;
    } else {
      break;
    }
  }
  return end;
}

bool markdownLinkSchemeCharacter(QChar c) {
  return c.unicode() < 128 && (c.isLetterOrNumber() || c == u'+' || c == u'.' || c == u'-');
}

bool markdownLinkHostCharacter(QChar c) {
  return c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-' || c == u'.' || c == u'_');
}

}  // namespace

QList<MarkdownLinkDetector::Match> MarkdownLinkDetector::find(QStringView text) {
  QList<Match> matches;
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    const QChar c = text[i];
    const bool wordStart = i == 0 || !markdownLinkSchemeCharacter(text[i - 1]);
    // scheme://
    if (c.isLetter() && c.unicode() < 128 && wordStart) {
      qsizetype k = i;
      while (k < n && markdownLinkSchemeCharacter(text[k])) ++k;
      if (k + 3 < n && text.sliced(k).startsWith(u"://") &&
          markdownLinkAddressCharacter(text[k + 3])) {
        const qsizetype end = markdownLinkAddressEnd(text, i);
        if (end > k + 3) {
          matches.append({i, end - i, text.sliced(i, end - i).toString()});
          i = end;
          continue;
        }
      }
      if (text.sliced(i).startsWith(u"www.", Qt::CaseInsensitive) && k > i + 4) {
        const qsizetype end = markdownLinkAddressEnd(text, i);
        if (end > i + 4) {
          matches.append(
              {i, end - i, QStringLiteral("http://") + text.sliced(i, end - i).toString()});
          i = end;
          continue;
        }
      }
    }
    // name@host.domain
    if (c == u'@' && i > 0 && i + 1 < n) {
      qsizetype start = i;
      while (start > 0 && (markdownLinkHostCharacter(text[start - 1]) || text[start - 1] == u'+'))
        --start;
      qsizetype end = i + 1;
      while (end < n && markdownLinkHostCharacter(text[end])) ++end;
      while (end > i + 1 && (text[end - 1] == u'.' || text[end - 1] == u'-')) --end;
      const QStringView host = text.sliced(i + 1, end - i - 1);
      const qsizetype dot = host.lastIndexOf(u'.');
      if (start < i && dot > 0 && dot + 2 < host.size() + 1 && host.size() - dot - 1 >= 2) {
        while (!matches.isEmpty() && matches.last().start + matches.last().length > start)
          matches.removeLast();
        matches.append({start, end - start,
                        QStringLiteral("mailto:") + text.sliced(start, end - start).toString()});
        i = end;
        continue;
      }
    }
    ++i;
  }
  return matches;
}
