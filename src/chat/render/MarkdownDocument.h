#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

class MarkdownFontMetrics;
class QPainter;

// A stretch of a paragraph that differs from the paragraph's base look.
struct MarkdownSpan {
  int start = 0;
  int length = 0;
  int font = -1;      // index into the document's fonts; -1: the paragraph's font
  QColor colour;      // invalid: the paragraph's colour
  QColor background;  // invalid: none (inline code has one)
  int link = -1;      // index into the document's links
};

// One laid-out line of a paragraph.
struct MarkdownLine {
  int start = 0;
  int length = 0;
  qreal x = 0;  // from the paragraph's left edge
  qreal y = 0;  // top, from the paragraph's top
  qreal ascent = 0;
  qreal height = 0;
  qreal width = 0;
};

// One paragraph of a rendered chat text: its characters, the spans that style them, where it
// stands, and, once laid out, its lines.
struct MarkdownParagraph {
  QString text;
  QList<MarkdownSpan> spans;  // sorted, not overlapping
  int font = 0;               // the base font; an empty paragraph is one line of it
  QColor colour;              // of text that no span colours
  qreal left = 0;             // from the block's left edge
  qreal firstLineIndent = 0;  // negative for a hanging list marker
  qreal tabStop = 0;          // from the first line's start: where a marker's tab ends
  bool wrap = true;
  bool selectable = true;  // a code block's labels are not part of the text
  Qt::Alignment alignment = Qt::AlignLeft;
  int images = 0;  // images of a table cell, side by side above its text

  // Laid out.
  std::vector<float> advances;
  std::vector<MarkdownLine> lines;
  qreal laidOutWidth = -1;
  QPointF position;  // of the paragraph's top left, in document coordinates
  qreal height = 0;
  qreal naturalWidth = 0;
};

// An image in a table cell. The document keeps a square of room for it in its cell and draws
// nothing there: the view that shows the document puts an image view on `rect`.
struct MarkdownCellImage {
  int paragraph = 0;
  int slot = 0;  // its place among the images of its cell, from the left
  QString url;   // as written; empty when the Markdown gives none
  // Laid out, in document coordinates.
  QRectF rect;
};

// A place between two characters of a rendered text: a paragraph and an offset in it.
struct MarkdownTextPosition {
  int paragraph = -1;
  int offset = 0;

  bool isValid() const { return paragraph >= 0; }
  friend auto operator<=>(const MarkdownTextPosition&, const MarkdownTextPosition&) = default;
};

// What a view adds to a drawing of a document: the selected text, the code blocks whose
// copy label reads "已复制" for now, and how far each code block is scrolled sideways.
struct MarkdownPaintState {
  MarkdownTextPosition selectionStart;
  MarkdownTextPosition selectionEnd;
  QList<int> copiedCode;
  QList<qreal> codeScroll;  // by code block, in order; missing ones are not scrolled

  qreal codeScrollAt(int code) const { return codeScroll.value(code, 0); }
};

// A block of a rendered chat text: a paragraph, a fenced code block (its label, its copy label,
// then the code), a table (cells row by row), or a rule. Blocks inside quotes carry the depth
// and the left edge of the outermost quote, whose bars are drawn beside them.
struct MarkdownBlock {
  enum class Kind : quint8 { paragraph, code, table, rule };

  Kind kind = Kind::paragraph;
  qreal gapBefore = 0;
  qreal left = 0;
  int quoteDepth = 0;
  qreal quoteLeft = 0;
  int first = 0;  // index of its first paragraph
  int rows = 0;
  int columns = 0;
  QList<Qt::Alignment> alignments;  // of a table's columns

  // Laid out.
  QRectF rect;
  QList<qreal> columnWidths;
  QList<qreal> rowHeights;
  // A code block whose longest line is wider than the block scrolls sideways by up to
  // `scrollRange`; its scroll bar goes in `scrollBar` under the code (empty when it fits).
  qreal scrollRange = 0;
  QRectF scrollBar;
};

// A rendered chat text with its own layout. Lines are broken by summing advances that are
// measured once per font and character (CJK text breaks between any two characters, other
// text at spaces, punctuation that may not start or end a line is kept with its neighbour);
// only the lines that are drawn are shaped, when they are drawn. Code blocks, tables, quotes
// and rules are drawn around the paragraphs in the theme's colours. Shared by the views that
// show the text; main thread.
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
    QColor copied;  // the copy label just after a copy
    QColor selection;
  };

  static constexpr qreal kCellPaddingX = 10;
  static constexpr qreal kCellPaddingY = 5;
  static constexpr qreal kCodePadding = 8;
  static constexpr qreal kCodeHeaderPaddingY = 5;
  static constexpr qreal kCodeScrollBar = 10;
  static constexpr qreal kQuoteIndent = 13;
  static constexpr qreal kQuoteBar = 3;
  static constexpr qreal kCellImageEdge = 88;
  static constexpr qreal kCellImageGap = 6;

  explicit MarkdownDocument(Colours colours) : colours_(std::move(colours)) {}

  std::vector<MarkdownParagraph> paragraphs;
  std::vector<MarkdownBlock> blocks;
  QList<QFont> fonts;
  QStringList links;
  // The code of each fenced block, in order (the copy labels' links index it).
  QStringList codeBlocks;
  std::vector<MarkdownCellImage> cellImages;

  const Colours& colours() const { return colours_; }
  // The index of `font` among the document's fonts, added when new.
  int fontIndex(const QFont& font);

  // Lays the text out at `width`; nothing to do when it is laid out at that width already.
  // Blocks appended since are laid out alone: the ones before keep their lines.
  void layOut(qreal width);
  // How many paragraphs were broken into lines so far (a growing text's should not redo any).
  int paragraphLayouts() const { return paragraphLayouts_; }

  // The document's size at one moment, so that what was appended after can be dropped again.
  struct Mark {
    size_t blocks = 0;
    size_t paragraphs = 0;
    qsizetype links = 0;
    qsizetype codeBlocks = 0;
    size_t cellImages = 0;
  };
  Mark mark() const;
  void truncate(const Mark& mark);
  qreal width() const { return width_; }
  QSizeF size() const { return {width_, height_}; }
  // The width of the widest line when no line wraps; lays the text out unbounded.
  qreal naturalWidth();
  void paint(QPainter& painter, const QRectF& clip, const MarkdownPaintState& state = {}) const;
  // The address of the link at `point`, or empty.
  QString anchorAt(const QPointF& point) const;
  // The place in the text nearest to `point`, or an invalid one in an empty document; code
  // blocks scrolled as `state` says.
  MarkdownTextPosition positionAt(const QPointF& point, const MarkdownPaintState& state = {}) const;
  // The text between two places, paragraphs on lines of their own.
  QString textBetween(MarkdownTextPosition from, MarkdownTextPosition to) const;
  MarkdownTextPosition end() const;
  // The characters of every paragraph, one paragraph a line.
  QString plainText() const;

 private:
  void layOutParagraph(MarkdownParagraph& p, qreal width);
  qreal layOutBlock(MarkdownBlock& block, qreal y);
  void drawParagraph(QPainter& painter, int index, const QRectF& clip,
                     const MarkdownPaintState& state) const;
  // How far the paragraph is scrolled sideways: its code block's offset, 0 for any other.
  qreal scrollOf(int paragraph, const MarkdownPaintState& state) const;

  Colours colours_;
  std::vector<MarkdownFontMetrics*> metrics_;
  qreal width_ = -1;
  qreal height_ = 0;
  size_t laidOutBlocks_ = 0;
  qreal laidOutBottom_ = 0;  // of the last laid-out block, before rounding
  int paragraphLayouts_ = 0;
};
