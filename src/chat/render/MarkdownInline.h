#pragma once

#include "chat/render/MarkdownAttributedText.h"

#include <QStringView>

// The inline Markdown of chat text: emphasis, strong emphasis, strikethrough (two tildes),
// inline code, links, autolinks and backslash escapes. Block syntax stays literal text, and
// line breaks and runs of spaces stay as written. It never fails: what does not parse as
// Markdown is text.
namespace MarkdownInline {

// Appends the rendering of `source` to `out`, every piece also carrying `base`.
void appendParsed(QStringView source, MarkdownAttributedText& out, MarkdownStyle base = {});

// The rendering of `source` alone.
MarkdownAttributedText parsed(QStringView source, MarkdownStyle base = {});

}  // namespace MarkdownInline
