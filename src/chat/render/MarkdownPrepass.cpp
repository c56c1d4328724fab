#include "chat/render/MarkdownPrepass.h"

#include "chat/render/MarkdownInline.h"
#include "chat/render/MarkdownLinkDetector.h"

#include <QUrl>
#include <QVarLengthArray>

namespace {

QStringView markdownPrepassWithoutIndent(QStringView line) {
  qsizetype i = 0;
  while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
  return line.sliced(i);
}

QString markdownPrepassTildeLine(QStringView line) {
  if (line.isEmpty()) return {};
  // Tildes inside a token holding "://" (a URL path) stay as they are.
  QVarLengthArray<bool, 256> isProtected(line.size());
  qsizetype tokenStart = 0;
  for (qsizetype i = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] != u' ' && line[i] != u'\t') continue;
    const bool url = line.sliced(tokenStart, i - tokenStart).contains(u"://");
    for (qsizetype k = tokenStart; k < i; ++k) isProtected[k] = url;
    if (i < line.size()) isProtected[i] = false;
    tokenStart = i + 1;
  }
  QString out;
  out.reserve(line.size() + 4);
  bool inCode = false;
  for (qsizetype i = 0; i < line.size();) {
    const QChar c = line[i];
    if (c == u'`') {
      inCode = !inCode;
    } else if (c == u'~' && !inCode && !isProtected[i]) {
      qsizetype run = 1;
      while (i + run < line.size() && line[i + run] == u'~') ++run;
      if (run >= 2) {
        out.append(line.sliced(i, run));
        i += run;
        continue;
      }
      if (out.isEmpty() || out.back() != u'\\') out.append(u'\\');
    }
    out.append(c);
    ++i;
  }
  return out;
}

bool markdownPrepassStartsURL(QStringView line, qsizetype at) {
  const QStringView rest = line.sliced(at);
  return rest.startsWith(u"https://") || rest.startsWith(u"http://");
}

QString markdownPrepassURLLine(QStringView line) {
  QString out;
  out.reserve(line.size() + 8);
  bool inCode = false;
  bool inDestination = false;
  qsizetype i = 0;
  while (i < line.size()) {
    const QChar c = line[i];
    if (c == u'`') {
      inCode = !inCode;
      out.append(c);
      ++i;
      continue;
    }
    if (inCode) {
      out.append(c);
      ++i;
      continue;
    }
    if (inDestination) {
      if (c == u')') inDestination = false;
      out.append(c);
      ++i;
      continue;
    }
    if (c == u']' && i + 1 < line.size() && line[i + 1] == u'(') {
      out.append(u"](");
      inDestination = true;
      i += 2;
      continue;
    }
    if (markdownPrepassStartsURL(line, i)) {
      if (i > 0 && line[i - 1] == u'<') {
        out.append(c);
        ++i;
        continue;
      }
      qsizetype end = i;
      while (end < line.size()) {
        const QChar e = line[end];
        if (e.isSpace() || MarkdownPrepass::isCJKPunctuation(e) || e == u'<' || e == u'>') break;
        ++end;
      }
      const QStringView url = line.sliced(i, end - i);
      const bool touches = (end < line.size() && MarkdownPrepass::isCJKPunctuation(line[end])) ||
                           (i > 0 && MarkdownPrepass::isCJKPunctuation(line[i - 1]));
      if (touches && url.size() > 8) {
        out.append(u'<');
        out.append(url);
        out.append(u'>');
      } else {
        out.append(url);
      }
      inDestination = false;
      i = end;
      continue;
    }
    out.append(c);
    ++i;
  }
  return out;
}

}  // namespace

bool MarkdownPrepass::isCJKPunctuation(QChar character) {
  const char16_t u = character.unicode();
  return (u >= 0x2010 && u <= 0x203B) || (u >= 0x3000 && u <= 0x303F) ||
         (u >= 0xFF01 && u <= 0xFF0F) || (u >= 0xFF1A && u <= 0xFF20) ||
         (u >= 0xFF3B && u <= 0xFF40) || (u >= 0xFF5B && u <= 0xFF65);
}

bool MarkdownPrepass::isFenceLine(QStringView line) {
  const QStringView rest = markdownPrepassWithoutIndent(line);
  return rest.startsWith(u"```") || rest.startsWith(u"~~~");
}

QString MarkdownPrepass::transformOutsideCodeFences(
    const QString& text, QStringView needle,
    const std::function<QString(QStringView line)>& transform) {
  if (!text.contains(needle)) return text;
  QString out;
  out.reserve(text.size() + 16);
  bool inFence = false;
  qsizetype start = 0;
  while (true) {
    qsizetype end = text.indexOf(u'\n', start);
    const bool last = end < 0;
    if (last) end = text.size();
    const QStringView line = QStringView(text).sliced(start, end - start);
    if (isFenceLine(line)) {
      inFence = !inFence;
      out.append(line);
    } else if (inFence) {
      out.append(line);
    } else {
      out.append(transform(line));
    }
    if (last) break;
    out.append(u'\n');
    start = end + 1;
  }
  return out;
}

QString MarkdownPrepass::escapeStrayTildes(const QString& text) {
  return transformOutsideCodeFences(text, u"~", markdownPrepassTildeLine);
}

QString MarkdownPrepass::autolinkBareURLs(const QString& text) {
  return transformOutsideCodeFences(text, u"://", markdownPrepassURLLine);
}

std::optional<MarkdownAttributedText> MarkdownPrepass::inlineMarkdownAttributed(
    const QString& text) {
  MarkdownAttributedText out = MarkdownInline::parsed(escapeStrayTildes(text));
  addDetectedLinks(out);
  return out;
}

void MarkdownPrepass::trimLinksAtCJKPunctuation(MarkdownAttributedText& text) {
  struct Cut {
    qsizetype start;
    qsizetype cut;
    qsizetype end;
    QString url;
  };
  QList<Cut> cuts;
  for (const MarkdownLink& link : text.links()) {
    const QStringView run = QStringView(text.text()).sliced(link.start, link.length);
    if (!run.startsWith(u"https://") && !run.startsWith(u"http://")) continue;
    qsizetype at = 0;
    while (at < run.size() && !isCJKPunctuation(run[at])) ++at;
    if (at == run.size()) continue;
    const QUrl head(run.first(at).toString());
    if (!head.isValid()) continue;
    const QString headURL = head.toString(QUrl::FullyEncoded);
    if (!QUrl(link.url).toString(QUrl::FullyEncoded).startsWith(headURL)) continue;
    cuts.append({link.start, link.start + at, link.start + link.length, headURL});
  }
  for (const Cut& cut : cuts) {
    text.removeLink(cut.cut, cut.end - cut.cut);
    if (cut.cut > cut.start)
      text.setLink(cut.start, cut.cut - cut.start, cut.url);
    else
      text.removeLink(cut.start, cut.end - cut.start);
  }
}

void MarkdownPrepass::addDetectedLinks(MarkdownAttributedText& text) {
  trimLinksAtCJKPunctuation(text);
  if (text.isEmpty()) return;
  for (const MarkdownLinkDetector::Match& match : MarkdownLinkDetector::find(text.text())) {
    const MarkdownLink* present = text.linkAt(match.start);
    if (present && present->start <= match.start &&
        present->start + present->length >= match.start + match.length && present->url == match.url)
      continue;
    text.setLink(match.start, match.length, match.url);
  }
}
