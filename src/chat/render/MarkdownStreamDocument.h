#pragma once

#include "chat/render/MarkdownAttributedText.h"
#include "chat/render/MarkdownDocument.h"

#include <QString>

#include <memory>

class CodeHighlighter;
class MarkdownDocumentBuilder;
struct MarkdownTheme;

// The finished lines of a streaming text as one document that only grows: each new line is
// appended as its own paragraph and laid out once, so a tick costs the new lines, not the whole
// reply. An empty last line stays open and is written again with the next line, since its
// height follows the line feed after it; the document then equals one built from the whole text.
class MarkdownStreamDocument {
 public:
  MarkdownStreamDocument(const MarkdownTheme& theme, CodeHighlighter& highlighter);
  ~MarkdownStreamDocument();

  // `lines` grew (or changed): appends what is new, or starts over when it no longer extends
  // what came before. Returns whether the document changed.
  bool update(const MarkdownAttributedText& lines);
  const std::shared_ptr<MarkdownDocument>& document() const { return document_; }
  // The first block the last update wrote; the blocks before it were kept as they were (0 when
  // the document started over).
  size_t changedFrom() const { return changedFrom_; }

 private:
  const MarkdownTheme& theme_;
  CodeHighlighter& highlighter_;
  std::shared_ptr<MarkdownDocument> document_;
  std::unique_ptr<MarkdownDocumentBuilder> builder_;
  QString written_;
  qsizetype openFrom_ = 0;  // where the next line to write starts
  MarkdownDocument::Mark openMark_;
  size_t changedFrom_ = 0;
};
