#pragma once

#include "chat/render/CodeHighlighter.h"
#include "chat/render/MarkdownPrepared.h"
#include "chat/render/MarkdownTheme.h"

#include <QString>

// A finished reply made ready for a view that renders it outside the chat list: the block
// pre-passes (stray tildes escaped, bare URLs touching CJK punctuation autolinked, and, where a
// pipe may mean a table, glued delimiter rows split and rows fitted to the header), a Markdown
// look at the view's own body size, and one highlighter those views share. Pure text passes
// are safe on any thread; the rendering is main thread.
namespace MarkdownReply {

// Which texts get the block pre-passes: only those holding block Markdown (the inline renderer
// escapes tildes and finds links on its own), or every text.
enum class Prepass { blockMarkdownOnly, everyText };

// The text the renderer is given.
QString source(const QString& text, Prepass prepass = Prepass::blockMarkdownOnly);

// The appearance's Markdown look with its body and bold text at `points`.
MarkdownTheme themeAtBodySize(bool isDark, qreal points);

// Its entries are colour roles, so one highlighter serves every look and every view.
CodeHighlighter& sharedHighlighter();

// The reply rendered in `theme` from its source, with the shared highlighter, without a cache.
MarkdownPrepared rendered(const QString& text, const MarkdownTheme& theme,
                          Prepass prepass = Prepass::blockMarkdownOnly);

}  // namespace MarkdownReply
