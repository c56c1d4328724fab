#pragma once

#include "chat/render/MarkdownAttributedText.h"

#include <QString>

#include <optional>

// Block Markdown drawn line by line into one selectable text: headings, quotes, bullets,
// numbered items and rules. Code fences and tables are left to the document renderer.
namespace MarkdownBlockLines {

// Whether the text needs a block rendering (fences, headings, quotes, list items, rules or a
// table delimiter row).
bool containsBlockMarkdown(QStringView text);

// The line-by-line rendering of block Markdown, or nothing when the text holds a code fence
// or a table delimiter row. Links are detected once over the joined text.
std::optional<MarkdownAttributedText> selectableAttributed(const QString& text);

// One line (without its line feed); nothing for a fence line and a table delimiter row.
// `linkify` runs the link detector on the result.
std::optional<MarkdownAttributedText> blockLineAttributed(QStringView line, bool linkify);

// The inline rendering of one line's content.
MarkdownAttributedText lineInlineAttributed(QStringView content);

// A line feed that follows a line feed is set in a 9-point font, so a blank line between
// paragraphs is short.
void compactBlankLines(MarkdownAttributedText& text);

// With its spaces removed, the line has at least three characters, holds "-" and "|", and
// has only "|", ":" and "-".
bool isTableDelimiterRow(QStringView line);

}  // namespace MarkdownBlockLines
