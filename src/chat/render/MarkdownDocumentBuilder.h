#pragma once

#include "chat/render/ChatListModel.h"
#include "chat/render/MarkdownAttributedText.h"
#include "chat/render/MarkdownDocument.h"
#include "chat/render/MarkdownTheme.h"

#include <QHash>

#include <memory>
#include <optional>

class CodeHighlighter;
struct cmark_node;

// Writes rendered chat text into a MarkdownDocument in a theme's colours and fonts: attributed
// lines, the chat's list blocks, and cmark documents with their tables, code blocks, quotes
// and rules. Formats are made once per style and shared by every paragraph.
class MarkdownDocumentBuilder {
 public:
  // Scheme of the internal anchors of code blocks' copy labels: "velto-code-copy:<index>".
  static const QString copyCodeScheme;
  // Space between the segments of a finished text.
  static constexpr qreal kSegmentGap = 17;

  MarkdownDocumentBuilder(MarkdownDocument& document, const MarkdownTheme& theme,
                          CodeHighlighter& highlighter);

  // Each line of `text` becomes a paragraph; only the lines that start in [from, to) when
  // given (`from` at a line's start), so a growing text can be appended a line at a time.
  void appendAttributed(const MarkdownAttributedText& text, qsizetype from = 0, qsizetype to = -1);
  // One list segment: markers in a column of fixed width, items indented by depth.
  void appendList(const ChatListModel& list);
  void appendCommonMark(cmark_node* root);
  // The next block starts `gap` below the previous one.
  void addGap(qreal gap) { pendingGap_ = qMax(pendingGap_, gap); }

  // A new document drawn in `theme`'s colours.
  static std::shared_ptr<MarkdownDocument> makeDocument(const MarkdownTheme& theme);

 private:
  // What a style changes on top of a paragraph's base font and colour.
  const MarkdownSpan& spanFor(MarkdownStyle style);
  QFont fontFor(MarkdownStyle style) const;
  int fontIndexFor(MarkdownStyle style);
  QColor colourFor(MarkdownStyle::Colour colour) const;
  // A block of `kind` at the current indent and quote, `margin` beyond the pending gap; the
  // gap before the next block is then `gapAfter`.
  MarkdownBlock& newBlock(MarkdownBlock::Kind kind, qreal margin, qreal gapAfter);
  MarkdownParagraph& newParagraphBlock();
  MarkdownParagraph& newParagraph();
  void fill(MarkdownParagraph& p, const MarkdownAttributedText& text, qsizetype from, qsizetype to,
            bool lineSeparators);
  void appendMarkerItem(const QString& marker, int column, qreal left,
                        const MarkdownAttributedText& body);

  void appendBlock(cmark_node* node, bool tight);
  void appendChildren(cmark_node* node, bool tight);
  void appendCmarkList(cmark_node* list);
  void appendCodeBlock(cmark_node* node);
  void appendTable(cmark_node* table);
  void appendQuote(cmark_node* quote);
  void appendRule();
  void inlineInto(cmark_node* node, MarkdownAttributedText& out, MarkdownStyle style,
                  const QString& link);
  MarkdownAttributedText inlineOf(cmark_node* parent, MarkdownStyle style = {});

  MarkdownDocument& document_;
  const MarkdownTheme& theme_;
  CodeHighlighter& highlighter_;
  qreal pendingGap_ = 0;
  qreal indent_ = 0;
  int quoteDepth_ = 0;
  qreal quoteLeft_ = 0;
  std::optional<MarkdownStyle::Colour> colourOverride_;
  // While a table cell is read: the addresses of its images, which it shows in place.
  QStringList* cellImages_ = nullptr;
  QHash<quint32, MarkdownSpan> spans_;
};
