#pragma once

#include "chat/render/ChatListModel.h"
#include "chat/render/MarkdownAttributedText.h"
#include "chat/render/MarkdownTheme.h"

#include <QHash>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextCursor>

#include <optional>

class CodeHighlighter;
class QTextDocument;
struct cmark_node;

// Writes rendered chat text into a QTextDocument in a theme's colours and fonts: attributed
// lines, the chat's list blocks, and cmark documents with their tables, code blocks, quotes
// and rules. Built directly with a cursor and a handful of shared formats; Qt's own layout then
// lays it out, hit-tests links and selects.
class MarkdownDocumentBuilder {
 public:
  // Scheme of the internal anchors of code blocks' copy labels: "velto-code-copy:<index>".
  static const QString copyCodeScheme;
  // Space between the segments of a finished text.
  static constexpr qreal kSegmentGap = 17;

  MarkdownDocumentBuilder(QTextDocument& document, const MarkdownTheme& theme,
                          CodeHighlighter& highlighter);

  // Each line of `text` becomes a block.
  void appendAttributed(const MarkdownAttributedText& text);
  // One list segment: markers in a column of fixed width, items indented by depth.
  void appendList(const ChatListModel& list);
  void appendCommonMark(cmark_node* root);
  // The next block starts `gap` below the previous one.
  void addGap(qreal gap) { pendingGap_ = qMax(pendingGap_, gap); }

  // The code of each fenced block written, in order (the copy labels' anchors index it).
  const QStringList& codeBlocks() const { return codeBlocks_; }

 private:
  const QTextCharFormat& format(MarkdownStyle style);
  QTextBlockFormat blockFormat() const;
  void startBlock(QTextBlockFormat format, const QTextCharFormat& charFormat);
  void startBlock(QTextBlockFormat format) { startBlock(std::move(format), bodyFormat_); }
  void insertAttributed(const MarkdownAttributedText& text, qsizetype from, qsizetype to,
                        bool lineSeparators);
  void continueAfterTable(class QTextTable* table);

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

  QTextDocument& document_;
  const MarkdownTheme& theme_;
  CodeHighlighter& highlighter_;
  QTextCursor cursor_;
  bool fresh_ = true;  // the cursor's block is empty and unused
  qreal pendingGap_ = 0;
  qreal indent_ = 0;
  std::optional<MarkdownStyle::Colour> colourOverride_;
  QHash<quint32, QTextCharFormat> formats_;
  QTextCharFormat bodyFormat_;
  QStringList codeBlocks_;
};
