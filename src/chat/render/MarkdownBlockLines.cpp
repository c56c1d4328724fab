#include "chat/render/MarkdownBlockLines.h"

#include "chat/render/MarkdownInline.h"
#include "chat/render/MarkdownPrepass.h"

namespace {

constexpr quint8 kMarkdownLineBlankLineSize = 9;

QStringView markdownLineWithoutIndent(QStringView line) {
  qsizetype i = 0;
  while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
  return line.sliced(i);
}

QStringView markdownLineWithoutLeadingSpaces(QStringView s) {
  qsizetype i = 0;
  while (i < s.size() && s[i].isSpace()) ++i;
  return s.sliced(i);
}

// The number of "#" of a heading marker (1 to 6, then a space), or 0.
int markdownLineHeadingLevel(QStringView body) {
  int level = 0;
  while (level < body.size() && body[level] == u'#') ++level;
  return level >= 1 && level <= 6 && level < body.size() && body[level] == u' ' ? level : 0;
}

bool markdownLineIsBullet(QStringView body) {
  return body.size() >= 2 && (body[0] == u'-' || body[0] == u'*' || body[0] == u'+') &&
         body[1] == u' ';
}

// The length of a numbered marker's digits ("12" of "12. x"), or 0.
qsizetype markdownLineNumberRun(QStringView body) {
  qsizetype run = 0;
  while (run < body.size() && body[run].isNumber()) ++run;
  if (run == 0 || run + 1 >= body.size()) return 0;
  if (body[run] != u'.' && body[run] != u')') return 0;
  return body[run + 1] == u' ' ? run : 0;
}

// Counts the characters of the line without spaces: whether all are `c`, at least three.
bool markdownLineIsRuleOf(QStringView line, QChar c) {
  qsizetype count = 0;
  for (const QChar ch : line) {
    if (ch == u' ') continue;
    if (ch != c) return false;
    ++count;
  }
  return count >= 3;
}

bool markdownLineIsRule(QStringView line) {
  return markdownLineIsRuleOf(line, u'-') || markdownLineIsRuleOf(line, u'*') ||
         markdownLineIsRuleOf(line, u'_');
}

template <typename Visit>
void markdownLineForEach(QStringView text, Visit visit) {
  qsizetype start = 0;
  while (true) {
    const qsizetype end = text.indexOf(u'\n', start);
    if (end < 0) {
      visit(text.sliced(start));
      return;
    }
    visit(text.sliced(start, end - start));
    start = end + 1;
  }
}

}  // namespace

bool MarkdownBlockLines::isTableDelimiterRow(QStringView line) {
  qsizetype count = 0;
  bool dash = false;
  bool pipe = false;
  for (const QChar c : line) {
    if (c == u' ') continue;
    if (c != u'|' && c != u':' && c != u'-') return false;
    dash = dash || c == u'-';
    pipe = pipe || c == u'|';
    ++count;
  }
  return count >= 3 && dash && pipe;
}

bool MarkdownBlockLines::containsBlockMarkdown(QStringView text) {
  if (text.contains(u"```") || text.contains(u"~~~")) return true;
  bool found = false;
  markdownLineForEach(text, [&found](QStringView line) {
    if (found) return;
    const QStringView body = markdownLineWithoutIndent(line);
    if (body.isEmpty()) return;
    found = markdownLineHeadingLevel(body) > 0 || body[0] == u'>' || markdownLineIsBullet(body) ||
            markdownLineNumberRun(body) > 0 || markdownLineIsRule(body) ||
            isTableDelimiterRow(body);
  });
  return found;
}

MarkdownAttributedText MarkdownBlockLines::lineInlineAttributed(QStringView content) {
  return MarkdownInline::parsed(content);
}

std::optional<MarkdownAttributedText> MarkdownBlockLines::blockLineAttributed(QStringView line,
                                                                              bool linkify) {
  const QStringView body = markdownLineWithoutIndent(line);
  const QStringView indent = line.first(line.size() - body.size());
  if (body.startsWith(u"```") || body.startsWith(u"~~~")) return std::nullopt;
  if (body.isEmpty()) return MarkdownAttributedText();
  if (isTableDelimiterRow(body)) return std::nullopt;

  MarkdownAttributedText out;
  if (const int level = markdownLineHeadingLevel(body)) {
    out = lineInlineAttributed(markdownLineWithoutLeadingSpaces(body.sliced(level)));
    const quint8 size = level == 1 ? 19 : level == 2 ? 17 : 15;
    out.restyle(0, out.size(), [size](MarkdownStyle& style) {
      style.size = size;
      style.flags |= MarkdownStyle::strong;
    });
  } else if (body[0] == u'>') {
    MarkdownStyle secondary;
    secondary.colour = MarkdownStyle::Colour::secondary;
    out.append(u"\u258F ", secondary);
    MarkdownAttributedText quote =
        lineInlineAttributed(markdownLineWithoutLeadingSpaces(body.sliced(1)));
    quote.restyle(0, quote.size(),
                  [](MarkdownStyle& style) { style.colour = MarkdownStyle::Colour::secondary; });
    out.append(quote);
  } else if (markdownLineIsBullet(body)) {
    out.append(indent);
    out.append(u"\u2022 ");
    MarkdownInline::appendParsed(markdownLineWithoutLeadingSpaces(body.sliced(2)), out);
  } else if (const qsizetype run = markdownLineNumberRun(body)) {
    out.append(indent);
    out.append(body.first(run));
    out.append(u". ");
    MarkdownInline::appendParsed(markdownLineWithoutLeadingSpaces(body.sliced(run + 2)), out);
  } else if (markdownLineIsRule(body)) {
    MarkdownStyle secondary;
    secondary.colour = MarkdownStyle::Colour::secondary;
    out.append(u"\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500", secondary);
    return out;
  } else {
    out.append(indent);
    MarkdownInline::appendParsed(body, out);
  }
  if (linkify) MarkdownPrepass::addDetectedLinks(out);
  return out;
}

std::optional<MarkdownAttributedText> MarkdownBlockLines::selectableAttributed(
    const QString& text) {
  if (text.contains(u"```") || text.contains(u"~~~")) return std::nullopt;
  bool table = false;
  markdownLineForEach(text,
                      [&table](QStringView line) { table = table || isTableDelimiterRow(line); });
  if (table) return std::nullopt;
  MarkdownAttributedText out;
  out.reserve(text.size() + 16);
  bool refused = false;
  bool first = true;
  markdownLineForEach(text, [&](QStringView line) {
    if (refused) return;
    if (!first) out.append(u'\n');
    first = false;
    const std::optional<MarkdownAttributedText> rendered = blockLineAttributed(line, false);
    if (!rendered) {
      refused = true;
      return;
    }
    out.append(*rendered);
  });
  if (refused) return std::nullopt;
  MarkdownPrepass::addDetectedLinks(out);
  return out;
}

void MarkdownBlockLines::compactBlankLines(MarkdownAttributedText& text) {
  const QString& s = text.text();
  for (qsizetype i = 1; i < s.size(); ++i) {
    if (s[i] == u'\n' && s[i - 1] == u'\n')
      text.restyle(i, 1, [](MarkdownStyle& style) { style.size = kMarkdownLineBlankLineSize; });
  }
}
