#include "chat/render/MarkdownStreamDocument.h"

#include "chat/render/MarkdownDocumentBuilder.h"

MarkdownStreamDocument::MarkdownStreamDocument(const MarkdownTheme& theme,
                                               CodeHighlighter& highlighter)
    : theme_(theme), highlighter_(highlighter) {}

MarkdownStreamDocument::~MarkdownStreamDocument() = default;

bool MarkdownStreamDocument::update(const MarkdownAttributedText& lines) {
  const QString& text = lines.text();
  if (document_ && text == written_) return false;
  // What follows a closed last line must start a new line; anything else is a new text.
  bool extends = document_ && text.startsWith(written_);
  if (extends && openFrom_ > written_.size() && text.at(written_.size()) != u'\n') extends = false;
  if (!extends) {
    document_ = MarkdownDocumentBuilder::makeDocument(theme_);
    builder_ = std::make_unique<MarkdownDocumentBuilder>(*document_, theme_, highlighter_);
    openFrom_ = 0;
    openMark_ = document_->mark();
  }
  changedFrom_ = openMark_.blocks;
  document_->truncate(openMark_);
  const qsizetype lastLine = text.lastIndexOf(u'\n') + 1;
  if (lastLine == text.size()) {
    // An empty last line stays open: its height is that of the line feed that will follow.
    if (lastLine > openFrom_) builder_->appendAttributed(lines, openFrom_, lastLine);
    openMark_ = document_->mark();
    openFrom_ = lastLine;
    builder_->appendAttributed(lines, lastLine);
  } else {
    builder_->appendAttributed(lines, openFrom_);
    openMark_ = document_->mark();
    openFrom_ = text.size() + 1;
  }
  written_ = text;
  return true;
}
