#include "chat/render/MarkdownReply.h"

#include "chat/render/MarkdownBlockLines.h"
#include "chat/render/MarkdownPrepass.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/render/MarkdownTableRepair.h"
#include "ui/AppFont.h"

QString MarkdownReply::source(const QString& text, Prepass prepass) {
  if (prepass == Prepass::blockMarkdownOnly && !MarkdownBlockLines::containsBlockMarkdown(text))
    return text;
  QString passed = MarkdownPrepass::autolinkBareURLs(MarkdownPrepass::escapeStrayTildes(text));
  if (passed.contains(u'|'))
    passed = MarkdownTableRepair::normalizeMarkdownTables(
        MarkdownTableRepair::splitGluedTableSeparator(passed));
  return passed;
}

MarkdownTheme MarkdownReply::themeAtBodySize(bool isDark, qreal points) {
  MarkdownTheme theme = MarkdownTheme::forDarkMode(isDark);
  theme.body = appFont(points);
  theme.strong = appFont(points, QFont::Bold);
  return theme;
}

CodeHighlighter& MarkdownReply::sharedHighlighter() {
  static CodeHighlighter shared;
  return shared;
}

MarkdownPrepared MarkdownReply::rendered(const QString& text, const MarkdownTheme& theme,
                                         Prepass prepass) {
  return MarkdownRenderCache::build(source(text, prepass), theme, sharedHighlighter());
}
