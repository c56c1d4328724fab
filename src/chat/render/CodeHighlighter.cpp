#include "chat/render/CodeHighlighter.h"

#include "chat/render/CodeLanguageFamily.h"

namespace {

bool codeIsWordStart(QChar c) {
  return c.isLetter() || c == u'_' || c == u'$' || c == u'@';
}

bool codeIsWordPart(QChar c) {
  return codeIsWordStart(c) || c.isNumber();
}

bool codeIsNumberPart(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == '.' ||
         u == 'x' || u == '_';
}

MarkdownStyle codeStyleOf(MarkdownStyle::Colour colour) {
  MarkdownStyle style;
  style.colour = colour;
  return style;
}

}  // namespace

QString CodeHighlighter::languageLabel(const std::optional<QString>& language) {
  const QString trimmed = language ? language->trimmed() : QString();
  return trimmed.isEmpty() ? QStringLiteral("代码") : trimmed;
}

MarkdownAttributedText CodeHighlighter::tokenize(QStringView code, const QString& language) {
  const CodeLanguageFamily& family = CodeLanguageFamily::forLabel(language);
  MarkdownAttributedText out;
  out.reserve(code.size());
  const qsizetype n = code.size();
  qsizetype i = 0;
  const auto coloured = [&](qsizetype end, MarkdownStyle::Colour colour) {
    out.append(code.sliced(i, end - i), codeStyleOf(colour));
    i = end;
  };
  while (i < n) {
    const QStringView rest = code.sliced(i);
    bool lineComment = false;
    for (const QString& prefix : family.lineCommentPrefixes)
      lineComment = lineComment || rest.startsWith(prefix);
    if (lineComment) {
      const qsizetype end = code.indexOf(u'\n', i);
      coloured(end < 0 ? n : end, MarkdownStyle::Colour::codeComment);
      continue;
    }
    if (!family.blockCommentStart.isEmpty() && rest.startsWith(family.blockCommentStart)) {
      const qsizetype close =
          code.indexOf(family.blockCommentEnd, i + family.blockCommentStart.size());
      coloured(close < 0 ? n : close + family.blockCommentEnd.size(),
               MarkdownStyle::Colour::codeComment);
      continue;
    }
    const QChar c = code[i];
    if (c == u'"' || c == u'\'' || c == u'`') {
      qsizetype end = i + 1;
      while (end < n) {
        if (code[end] == u'\\') {
          end += 2;
          continue;
        }
        if (code[end] == c) {
          ++end;
          break;
        }
        if (code[end] == u'\n') break;
        ++end;
      }
      coloured(qMin(end, n), MarkdownStyle::Colour::codeString);
      continue;
    }
    if (c.isNumber() && (i == 0 || !(code[i - 1].isLetter() || code[i - 1] == u'_'))) {
      qsizetype end = i + 1;
      while (end < n && codeIsNumberPart(code[end])) ++end;
      coloured(end, MarkdownStyle::Colour::codeNumber);
      continue;
    }
    if (codeIsWordStart(c)) {
      qsizetype end = i + 1;
      while (end < n && codeIsWordPart(code[end])) ++end;
      const QStringView word = code.sliced(i, end - i);
      const QString text = word.toString();
      if (family.keywords.contains(text) || family.keywords.contains(text.toLower())) {
        coloured(end, MarkdownStyle::Colour::codeKeyword);
      } else {
        out.append(word);
        i = end;
      }
      continue;
    }
    out.append(c);
    ++i;
  }
  return out;
}

QString CodeHighlighter::keyFor(const QString& code, const std::optional<QString>& language) {
  QString key = language.value_or(QStringLiteral("-"));
  key.append(QChar(0x0001));
  key.append(code);
  return key;
}

bool CodeHighlighter::isCached(const QString& code, const std::optional<QString>& language) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(keyFor(code, language));
}

MarkdownAttributedText CodeHighlighter::highlighted(const QString& code,
                                                    const std::optional<QString>& language) {
  const QString key = keyFor(code, language);
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.constFind(key);
    if (it != entries_.cend()) return *it;
  }
  MarkdownAttributedText result = tokenize(code, language.value_or(QString()));
  std::lock_guard lock(mutex_);
  if (!entries_.contains(key)) {
    if (order_.size() >= capacity_) entries_.remove(order_.takeFirst());
    order_.append(key);
  }
  entries_.insert(key, result);
  return result;
}

qsizetype CodeHighlighter::cachedCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}
