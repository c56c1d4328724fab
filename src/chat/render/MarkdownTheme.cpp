#include "chat/render/MarkdownTheme.h"

#include "ui/AppFont.h"
#include "ui/DesignTokens.h"
#include "ui/SemanticColors.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/WithOpacity.h"

namespace {

MarkdownTheme markdownMakeTheme(bool isDark) {
  const Theme& theme = isDark ? Theme::dark() : Theme::light();
  const SemanticColors& semantic = SemanticColors::forDarkMode(isDark);
  const SystemColors& system = SystemColors::forDarkMode(isDark);
  MarkdownTheme t;
  t.isDark = isDark;
  t.text = theme.text;
  t.secondary = semantic.textSecondary;
  t.link = theme.primary;
  t.codeString = semantic.codeString;
  t.codeNumber = system.blue;
  t.codeKeyword = semantic.codeKeyword;
  t.codeFill = withOpacity(theme.text, 0.05);
  t.codeBorder = withOpacity(theme.text, 0.07);
  t.codeDivider = withOpacity(theme.border, 0.4);
  t.tableBorder = theme.border;
  t.tableHeaderFill = semantic.bubbleToolBackground;
  t.quoteBar = semantic.timelineLineColor;
  t.listMarker = withOpacity(theme.text, 0.55);
  t.selection = withOpacity(theme.primary, isDark ? 0.35 : 0.22);
  t.copied = withOpacity(semantic.codeCopied, 0.9);
  t.body = DesignTokens::markdownBodyFont();
  t.strong = DesignTokens::markdownStrongFont();
  t.code = appFixedWidthFont(12);
  t.codeHeader = appFont(12, QFont::Medium);
  return t;
}

}  // namespace

const MarkdownTheme& MarkdownTheme::forDarkMode(bool isDark) {
  static const MarkdownTheme light = markdownMakeTheme(false);
  static const MarkdownTheme dark = markdownMakeTheme(true);
  return isDark ? dark : light;
}
