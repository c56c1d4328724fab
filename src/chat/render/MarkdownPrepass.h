#pragma once

#include "chat/render/MarkdownAttributedText.h"

#include <QString>

#include <functional>
#include <optional>

// The passes that adjust chat text where Chinese writing meets Markdown syntax: a single tilde
// (a range such as 5~10) is escaped so that only runs of two or more strike through; a bare
// URL touching CJK punctuation gets angle brackets, so the URL ends where the punctuation
// begins; links are cut at CJK punctuation, and links a detector finds are added.
namespace MarkdownPrepass {

// The text with `transform` applied to every line outside fenced code; the text itself, not
// split or copied, when it does not contain `needle`.
QString transformOutsideCodeFences(const QString& text, QStringView needle,
                                   const std::function<QString(QStringView line)>& transform);

QString escapeStrayTildes(const QString& text);
QString autolinkBareURLs(const QString& text);

// The inline rendering of chat text: stray tildes escaped, inline Markdown parsed (block
// syntax stays literal, whitespace stays as written), links trimmed and detected.
std::optional<MarkdownAttributedText> inlineMarkdownAttributed(const QString& text);

// Cuts links at CJK punctuation, then adds the links the detector finds.
void addDetectedLinks(MarkdownAttributedText& text);
void trimLinksAtCJKPunctuation(MarkdownAttributedText& text);

bool isCJKPunctuation(QChar character);

// A line is a fence line when, after its leading spaces and tabs, it begins with three
// backticks or "~~~".
bool isFenceLine(QStringView line);

}  // namespace MarkdownPrepass
