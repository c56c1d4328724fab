#pragma once

#include "chat/render/ChatTextSegment.h"
#include "chat/render/MarkdownAttributedText.h"

#include <QList>

#include <memory>
#include <optional>

class MarkdownSyntaxTree;
class MarkdownDocument;

// The prepared rendering of one chat text. Exactly one kind is filled: image segments; block
// Markdown drawn line by line (`hasBlock` with `selectableAttributed`); block Markdown the line
// renderer refuses, parsed as a document (`hasBlock` with `content`); or inline Markdown
// (`inlineAttributed` and `selectableAttributed` alike).
struct MarkdownPrepared {
  bool hasBlock = false;
  std::shared_ptr<const MarkdownSyntaxTree> content;
  std::optional<MarkdownAttributedText> inlineAttributed;
  std::optional<MarkdownAttributedText> selectableAttributed;
  std::optional<QList<ChatTextSegment>> imageSegments;

  // The finished text drawn for the theme it was prepared in (list blocks included), ready to
  // be laid out at a width. Shared by every view that shows the text; main thread.
  std::shared_ptr<MarkdownDocument> document;
};
