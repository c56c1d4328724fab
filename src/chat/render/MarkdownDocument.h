#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QStringList>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;

// One paragraph of a rendered chat text: its characters with their formats (links carry their
// address as the format's anchor), where it stands, and, once laid out, its lines.
struct MarkdownParagraph {
  QString text;
  QList<QTextLayout::FormatRange> formats;
  QFont font;                 // the base font; an empty paragraph is one line of it
  QColor colour;              // of text that no format colours
  qreal left = 0;             // from the block's left edge
  qreal firstLineIndent = 0;  // negative for a hanging list marker
  qreal tabStop = 0;          // from the first line's start: where a marker's tab ends
  bool wrap = true;
  Qt::Alignment alignment = Qt::AlignLeft;

  std::shared_ptr<QTextLayout> layout;
  qreal laidOutWidth = -1;
  QPointF position;  // of the layout, in document coordinates
  qreal height = 0;
  qreal naturalWidth = 0;
};

// A block of a rendered chat text: a paragraph, a fenced code block (header row with its label
// and copy label, then the code), a table, or a rule. Blocks inside quotes carry the depth and
// the left edge of the outermost quote, whose bars are drawn beside them.
struct MarkdownBlock {
  enum class Kind : quint8 { paragraph, code, table, rule };

  Kind kind = Kind::paragraph;
  qreal gapBefore = 0;
  qreal left = 0;
  int quoteDepth = 0;
  qreal quoteLeft = 0;
  int first = 0;  // index of its first paragraph (code: label, copy label, code; table: cells)
  int rows = 0;
  int columns = 0;
  QList<Qt::Alignment> alignments;  // of a table's columns

  // Laid out.
  QRectF rect;
  QList<qreal> columnWidths;
  QList<qreal> rowHeights;
};

// A rendered chat text with its own layout: paragraphs are laid out with QTextLayout and
// stacked; code blocks, tables, quotes and rules are drawn around
// them in the theme's colours. Shared by the views that show the text; main thread.
class MarkdownDocument {
 public:
  struct Colours {
    QColor codeFill;
    QColor codeBorder;
    QColor codeDivider;
    QColor tableBorder;
    QColor tableHeaderFill;
    QColor quoteBar;
    QColor rule;
  };

  // Space around the parts it draws itself.
  static constexpr qreal kCellPaddingX = 10;
  static constexpr qreal kCellPaddingY = 5;
  static constexpr qreal kCodePadding = 8;
  static constexpr qreal kCodeHeaderPaddingY = 5;
  static constexpr qreal kQuoteIndent = 13;
  static constexpr qreal kQuoteBar = 3;

  explicit MarkdownDocument(Colours colours) : colours_(std::move(colours)) {}

  std::vector<MarkdownParagraph> paragraphs;
  std::vector<MarkdownBlock> blocks;
  // The code of each fenced block, in order (the copy labels' anchors index it).
  QStringList codeBlocks;

  // Lays the text out at `width`; nothing to do when it is laid out at that width already.
  void layOut(qreal width);
  qreal width() const { return width_; }
  QSizeF size() const { return {width_, height_}; }
  void paint(QPainter& painter, const QRectF& clip) const;
  // The address of the link at `point`, or empty.
  QString anchorAt(const QPointF& point) const;
  // The characters of every paragraph, one paragraph a line.
  QString plainText() const;

 private:
  qreal layOutBlock(MarkdownBlock& block, qreal y);

  Colours colours_;
  qreal width_ = -1;
  qreal height_ = 0;
};
