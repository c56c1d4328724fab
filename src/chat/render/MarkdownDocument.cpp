#include "chat/render/MarkdownDocument.h"

#include "chat/render/MarkdownFontMetrics.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <span>

namespace {

// The line width of a layout that measures a table cell's natural width.
constexpr qreal kMarkdownDocumentUnbounded = 1e6;

bool markdownDocumentIsCJK(char16_t u) {
  return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) ||
         (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) ||
         (u >= 0xFF00 && u <= 0xFFEF) || (u >= 0xD800 && u <= 0xDFFF);
}

// Punctuation that may not start a line.
bool markdownDocumentNoLineStart(char16_t u) {
  return QStringView(u"，。、；：！？）」』】》〉”’…·.,;:!?)]}%").contains(QChar(u));
}

// Punctuation that may not end a line.
bool markdownDocumentNoLineEnd(char16_t u) {
  return QStringView(u"（「『【《〈“‘([{").contains(QChar(u));
}

bool markdownDocumentIsBreak(QChar c) {
  return c == QChar::LineSeparator || c == u'\n';
}

// Whether a line may break between `text[at]` and `text[at + 1]`.
bool markdownDocumentCanBreakAfter(QStringView text, qsizetype at) {
  const char16_t c = text[at].unicode();
  const char16_t d = text[at + 1].unicode();
  if (c == u' ' || c == u'\t') return true;
  if (d == u' ' || markdownDocumentNoLineStart(d) || markdownDocumentNoLineEnd(c)) return false;
  if (QChar::isHighSurrogate(c)) return false;
  if (markdownDocumentIsCJK(c) || markdownDocumentIsCJK(d)) return true;
  return c == u'/' || c == u'-';
}

// Whether a run may be drawn from `text[at]` on without the characters before it: between two
// ideographs, kana or hangul, which fonts neither kern nor join.
bool markdownDocumentCanCutBefore(QStringView text, qsizetype at) {
  const auto letter = [](char16_t u) {
    return (u >= 0x3040 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) ||
           (u >= 0xF900 && u <= 0xFAFF);
  };
  return letter(text[at - 1].unicode()) && letter(text[at].unicode());
}

}  // namespace

int MarkdownDocument::fontIndex(const QFont& font) {
  for (qsizetype i = 0; i < fonts.size(); ++i)
    if (fonts[i] == font) return int(i);
  fonts.append(font);
  return int(fonts.size() - 1);
}

void MarkdownDocument::layOutParagraph(MarkdownParagraph& p, qreal width) {
  if (p.laidOutWidth == width) return;
  p.laidOutWidth = width;
  ++paragraphLayouts_;
  const QStringView text = p.text;
  const int n = int(text.size());
  p.advances.resize(size_t(n));
  // The font of each character, from the spans over the paragraph's base font.
  static thread_local std::vector<int> fontOf;
  fontOf.assign(size_t(n), p.font);
  for (const MarkdownSpan& span : p.spans)
    if (span.font >= 0)
      std::fill(fontOf.begin() + span.start, fontOf.begin() + span.start + span.length, span.font);
  for (int i = 0; i < n; ++i) {
    const QChar c = text[i];
    p.advances[size_t(i)] = c == u'\t' || markdownDocumentIsBreak(c)
                                ? 0.f
                                : float(metrics_[size_t(fontOf[size_t(i)])]->advance(text, i));
  }

  p.lines.clear();
  qreal y = 0;
  qreal natural = 0;
  int lineStart = 0;
  bool firstLine = true;
  while (true) {
    const qreal indent = firstLine ? p.firstLineIndent : 0;
    const qreal avail = qMax<qreal>(1, width - indent);
    qreal x = 0;
    int breakAt = -1;
    int end = n;
    bool forced = false;
    for (int i = lineStart; i < n; ++i) {
      const QChar c = text[i];
      if (markdownDocumentIsBreak(c)) {
        end = i;
        forced = true;
        break;
      }
      if (c == u'\t') {
        const qreal target = p.tabStop > x ? p.tabStop : x + 4 * p.advances[size_t(i)];
        p.advances[size_t(i)] = float(target - x);
      }
      const qreal advance = p.advances[size_t(i)];
      if (p.wrap && x + advance > avail && i > lineStart && c != u' ') {
        end = breakAt > lineStart ? breakAt : i;
        break;
      }
      x += advance;
      if (i + 1 < n && markdownDocumentCanBreakAfter(text, i)) breakAt = i + 1;
    }
    MarkdownLine line;
    line.start = lineStart;
    line.length = end - lineStart;
    qreal lineWidth = 0;
    int visibleEnd = end;
    while (visibleEnd > lineStart && text[visibleEnd - 1] == u' ') --visibleEnd;
    for (int i = lineStart; i < visibleEnd; ++i) lineWidth += p.advances[size_t(i)];
    qreal ascent = 0;
    qreal descent = 0;
    if (end == lineStart) {
      ascent = metrics_[size_t(p.font)]->ascent();
      descent = metrics_[size_t(p.font)]->descent();
    }
    int previousFont = -1;
    for (int i = lineStart; i < end; ++i) {
      const int font = fontOf[size_t(i)];
      if (font == previousFont) continue;
      previousFont = font;
      ascent = qMax(ascent, metrics_[size_t(font)]->ascent());
      descent = qMax(descent, metrics_[size_t(font)]->descent());
    }
    line.ascent = ascent;
    line.height = std::ceil(ascent + descent);
    line.width = lineWidth;
    line.y = y;
    qreal room = avail < kMarkdownDocumentUnbounded ? avail - lineWidth : 0;
    line.x = indent + (p.alignment & Qt::AlignRight     ? room
                       : p.alignment & Qt::AlignHCenter ? room / 2
                                                        : 0);
    natural = qMax(natural, indent + lineWidth);
    y += line.height;
    p.lines.push_back(line);
    firstLine = false;
    if (forced) {
      lineStart = end + 1;
      continue;
    }
    if (end >= n) break;
    lineStart = end;
    while (lineStart < n && text[lineStart] == u' ') ++lineStart;
  }
  p.height = std::ceil(y);
  p.naturalWidth = std::ceil(natural);
  if (p.images > 0) {
    // A cell's images stand in a row above its text.
    const qreal shift = n == 0 ? 0 : kCellImageEdge + kCellImageGap;
    for (MarkdownLine& line : p.lines) line.y += shift;
    p.height = qMax(p.height + shift, kCellImageEdge);
    p.naturalWidth =
        qMax(p.naturalWidth, p.images * (kCellImageEdge + kCellImageGap) - kCellImageGap);
  }
}

void MarkdownDocument::layOut(qreal width) {
  // At the same width only the blocks appended since the last layout are new.
  const size_t from = width == width_ ? laidOutBlocks_ : 0;
  if (from == blocks.size() && width == width_) return;
  width_ = width;
  metrics_.clear();
  for (const QFont& font : std::as_const(fonts))
    metrics_.push_back(&MarkdownFontMetrics::forFont(font));

  for (MarkdownBlock& block : std::span(blocks).subspan(from)) {
    const qreal avail = width - block.left;
    switch (block.kind) {
      case MarkdownBlock::Kind::paragraph: {
        MarkdownParagraph& p = paragraphs[size_t(block.first)];
        layOutParagraph(p, avail - p.left);
        break;
      }
      case MarkdownBlock::Kind::code:
        for (int i = 0; i < 3; ++i)
          layOutParagraph(paragraphs[size_t(block.first + i)], avail - 2 * kCodePadding);
        break;
      case MarkdownBlock::Kind::table: {
        // Columns as wide as their widest cell while the row fits; otherwise shared out in
        // proportion, and the cells that no longer fit are wrapped.
        const int cells = block.rows * block.columns;
        for (int i = 0; i < cells; ++i)
          layOutParagraph(paragraphs[size_t(block.first + i)], kMarkdownDocumentUnbounded);
        block.columnWidths = QList<qreal>(block.columns, 2 * kCellPaddingX);
        for (int i = 0; i < cells; ++i)
          block.columnWidths[i % block.columns] =
              qMax(block.columnWidths[i % block.columns],
                   paragraphs[size_t(block.first + i)].naturalWidth + 2 * kCellPaddingX);
        qreal total = 0;
        for (const qreal w : std::as_const(block.columnWidths)) total += w;
        const qreal room = avail - 1;
        if (total > room) {
          // Narrow columns keep their width; the wide ones share what is left in proportion.
          QList<bool> fixed(block.columns, false);
          qreal left = room;
          int open = block.columns;
          for (bool changed = true; changed && open > 0;) {
            changed = false;
            const qreal share = left / open;
            for (int c = 0; c < block.columns; ++c) {
              if (fixed[c] || block.columnWidths[c] > share) continue;
              fixed[c] = true;
              left -= block.columnWidths[c];
              --open;
              changed = true;
            }
          }
          qreal wide = 0;
          for (int c = 0; c < block.columns; ++c)
            if (!fixed[c]) wide += block.columnWidths[c];
          for (int c = 0; c < block.columns; ++c)
            if (!fixed[c])
              block.columnWidths[c] =
                  qMax(std::floor(block.columnWidths[c] * left / wide), 3 * kCellPaddingX);
          for (int i = 0; i < cells; ++i) {
            MarkdownParagraph& cell = paragraphs[size_t(block.first + i)];
            const qreal inner = block.columnWidths[i % block.columns] - 2 * kCellPaddingX;
            if (cell.naturalWidth > inner) layOutParagraph(cell, inner);
          }
        }
        break;
      }
      case MarkdownBlock::Kind::rule:
        break;
    }
  }

  qreal y = from > 0 ? laidOutBottom_ : 0;
  for (MarkdownBlock& block : std::span(blocks).subspan(from)) {
    // The text starts at its first block: no gap above it.
    if (&block != &blocks.front()) y += block.gapBefore;
    y = layOutBlock(block, y);
  }
  laidOutBlocks_ = blocks.size();
  laidOutBottom_ = y;
  height_ = std::ceil(y);
  for (MarkdownCellImage& image : cellImages) {
    const QPointF at = paragraphs[size_t(image.paragraph)].position;
    image.rect = QRectF(at.x() + image.slot * (kCellImageEdge + kCellImageGap), at.y(),
                        kCellImageEdge, kCellImageEdge);
  }
}

MarkdownDocument::Mark MarkdownDocument::mark() const {
  return {blocks.size(), paragraphs.size(), links.size(), codeBlocks.size(), cellImages.size()};
}

void MarkdownDocument::truncate(const Mark& mark) {
  if (mark.blocks >= blocks.size()) return;
  blocks.resize(mark.blocks);
  paragraphs.resize(mark.paragraphs);
  links.resize(mark.links);
  codeBlocks.resize(mark.codeBlocks);
  cellImages.resize(mark.cellImages);
  if (laidOutBlocks_ > mark.blocks) {
    // The height is what the kept blocks take; the next layout goes on below them.
    laidOutBlocks_ = mark.blocks;
    laidOutBottom_ = blocks.empty() ? 0 : blocks.back().rect.bottom();
    height_ = std::ceil(laidOutBottom_);
  }
}

qreal MarkdownDocument::naturalWidth() {
  layOut(kMarkdownDocumentUnbounded);
  qreal widest = 0;
  for (const MarkdownBlock& block : blocks) {
    if (block.kind == MarkdownBlock::Kind::table) {
      widest = qMax(widest, block.rect.right());
      continue;
    }
    const int count = block.kind == MarkdownBlock::Kind::code        ? 3
                      : block.kind == MarkdownBlock::Kind::paragraph ? 1
                                                                     : 0;
    for (int i = 0; i < count; ++i) {
      const MarkdownParagraph& p = paragraphs[size_t(block.first + i)];
      widest = qMax(widest, p.position.x() + p.naturalWidth);
    }
  }
  return std::ceil(widest);
}

qreal MarkdownDocument::layOutBlock(MarkdownBlock& block, qreal y) {
  const qreal x = block.left;
  const qreal w = width_ - x;
  switch (block.kind) {
    case MarkdownBlock::Kind::paragraph: {
      MarkdownParagraph& p = paragraphs[size_t(block.first)];
      p.position = QPointF(x + p.left, y);
      block.rect = QRectF(x, y, w, p.height);
      break;
    }
    case MarkdownBlock::Kind::code: {
      MarkdownParagraph& label = paragraphs[size_t(block.first)];
      MarkdownParagraph& copy = paragraphs[size_t(block.first + 1)];
      MarkdownParagraph& code = paragraphs[size_t(block.first + 2)];
      const qreal header = qMax(label.height, copy.height) + 2 * kCodeHeaderPaddingY;
      label.position = QPointF(x + kCodePadding, y + kCodeHeaderPaddingY);
      copy.position = label.position;
      code.position = QPointF(x + kCodePadding, y + header + kCodePadding);
      // Lines are never wrapped: a line wider than the block scrolls, with a bar under the code.
      block.scrollRange = qMax<qreal>(0, code.naturalWidth - (w - 2 * kCodePadding));
      const qreal bar = block.scrollRange > 0 ? kCodeScrollBar : 0;
      block.rect = QRectF(x, y, w, header + code.height + 2 * kCodePadding + bar);
      block.scrollBar = bar > 0 ? QRectF(x + kCodePadding, code.position.y() + code.height + 4,
                                         w - 2 * kCodePadding, bar)
                                : QRectF();
      block.rowHeights = {header};
      break;
    }
    case MarkdownBlock::Kind::table: {
      block.rowHeights.clear();
      qreal rowY = y;
      for (int r = 0; r < block.rows; ++r) {
        qreal rowHeight = 0;
        for (int c = 0; c < block.columns; ++c)
          rowHeight =
              qMax(rowHeight, paragraphs[size_t(block.first + r * block.columns + c)].height);
        rowHeight += 2 * kCellPaddingY;
        qreal cellX = x;
        for (int c = 0; c < block.columns; ++c) {
          MarkdownParagraph& cell = paragraphs[size_t(block.first + r * block.columns + c)];
          const qreal inner = block.columnWidths[c] - 2 * kCellPaddingX;
          // A cell measured unbounded is placed by its column's alignment.
          qreal offset = 0;
          if (cell.laidOutWidth >= kMarkdownDocumentUnbounded) {
            const qreal room = qMax<qreal>(0, inner - cell.naturalWidth);
            offset = cell.alignment & Qt::AlignRight     ? room
                     : cell.alignment & Qt::AlignHCenter ? room / 2
                                                         : 0;
          }
          cell.position = QPointF(cellX + kCellPaddingX + offset, rowY + kCellPaddingY);
          cellX += block.columnWidths[c];
        }
        block.rowHeights.append(rowHeight);
        rowY += rowHeight;
      }
      qreal tableWidth = 0;
      for (const qreal cw : std::as_const(block.columnWidths)) tableWidth += cw;
      block.rect = QRectF(x, y, tableWidth, rowY - y);
      break;
    }
    case MarkdownBlock::Kind::rule:
      block.rect = QRectF(x, y, w, 1);
      break;
  }
  return block.rect.bottom();
}

void MarkdownDocument::drawParagraph(QPainter& painter, int index, const QRectF& clip,
                                     const MarkdownPaintState& state) const {
  const MarkdownParagraph& p = paragraphs[size_t(index)];
  const QStringView text = p.text;
  // The selected stretch of this paragraph, if any.
  int selectedFrom = 0;
  int selectedTo = 0;
  if (p.selectable && state.selectionStart.isValid() &&
      state.selectionStart != state.selectionEnd) {
    const auto [first, last] = std::minmax(state.selectionStart, state.selectionEnd);
    if (first.paragraph <= index && index <= last.paragraph) {
      selectedFrom = first.paragraph == index ? first.offset : 0;
      selectedTo = last.paragraph == index ? last.offset : int(text.size()) + 1;
    }
  }
  for (const MarkdownLine& line : p.lines) {
    const qreal top = p.position.y() + line.y;
    if (top > clip.bottom() || top + line.height < clip.top()) continue;
    const qreal baseline = top + line.ascent;
    const int lineEnd = line.start + line.length;
    if (selectedFrom < selectedTo && selectedFrom <= lineEnd && selectedTo > line.start) {
      qreal from = p.position.x() + line.x;
      for (int i = line.start; i < qMax(selectedFrom, line.start); ++i)
        from += p.advances[size_t(i)];
      qreal to = from;
      for (int i = qMax(selectedFrom, line.start); i < qMin(selectedTo, lineEnd); ++i)
        to += p.advances[size_t(i)];
      // A selection running on past the line's end shows a little beyond its last character.
      if (selectedTo > lineEnd) to += 4;
      painter.fillRect(QRectF(from, top, to - from, line.height), colours_.selection);
    }
    qreal x = p.position.x() + line.x;
    const int end = line.start + line.length;
    auto span = p.spans.cbegin();
    int at = line.start;
    while (at < end) {
      while (span != p.spans.cend() && span->start + span->length <= at) ++span;
      const bool inSpan = span != p.spans.cend() && span->start <= at;
      int stop = inSpan ? qMin(end, span->start + span->length)
                        : (span != p.spans.cend() ? qMin(end, span->start) : end);
      // Tabs only move the pen.
      for (int i = at; i < stop; ++i)
        if (text[i] == u'\t') {
          stop = i == at ? at + 1 : i;
          break;
        }
      qreal w = 0;
      for (int i = at; i < stop; ++i) w += p.advances[size_t(i)];
      // A run beside the clip is left out; a line's height of slack keeps the glyphs that reach
      // past their advances.
      const bool beside = x + w < clip.left() - line.height || x > clip.right() + line.height;
      if (text[at] != u'\t' && !beside) {
        const int font = inSpan && span->font >= 0 ? span->font : p.font;
        if (inSpan && span->background.isValid())
          painter.fillRect(QRectF(x, top, w, line.height), span->background);
        // A run reaching into the clip from the left is drawn from the last place it may be cut
        // before the clip: a streaming line redraws its newest characters, not the whole line.
        int from = at;
        qreal fromX = x;
        qreal reach = x;
        for (int i = at; i + 1 < stop; ++i) {
          reach += p.advances[size_t(i)];
          if (reach >= clip.left() - line.height) break;
          if (markdownDocumentCanCutBefore(text, i + 1)) {
            from = i + 1;
            fromX = reach;
          }
        }
        painter.setFont(fonts[font]);
        painter.setPen(inSpan && span->colour.isValid() ? span->colour : p.colour);
        painter.drawText(QPointF(fromX, baseline), text.sliced(from, stop - from).toString());
      }
      x += w;
      at = stop;
    }
  }
}

void MarkdownDocument::paint(QPainter& painter, const QRectF& clip,
                             const MarkdownPaintState& state) const {
  painter.save();
  int codeIndex = -1;
  painter.setRenderHint(QPainter::Antialiasing, true);
  const MarkdownBlock* previous = nullptr;
  for (const MarkdownBlock& block : blocks) {
    const bool visible = block.rect.adjusted(0, -block.gapBefore, 0, 1).intersects(clip);
    // Quote bars run along every block of a quote, through the gaps between them.
    for (int k = 0; k < block.quoteDepth && visible; ++k) {
      const qreal top =
          block.rect.top() - (previous && previous->quoteDepth > k ? block.gapBefore : 0);
      painter.fillRect(
          QRectF(block.quoteLeft + k * kQuoteIndent, top, kQuoteBar, block.rect.bottom() - top),
          colours_.quoteBar);
    }
    previous = &block;
    if (!visible) {
      codeIndex += block.kind == MarkdownBlock::Kind::code;
      continue;
    }
    switch (block.kind) {
      case MarkdownBlock::Kind::paragraph:
        drawParagraph(painter, block.first, clip, state);
        break;
      case MarkdownBlock::Kind::code: {
        ++codeIndex;
        const QRectF frame = block.rect.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(colours_.codeBorder, 1));
        painter.setBrush(colours_.codeFill);
        painter.drawRoundedRect(frame, 8, 8);
        const qreal divider = block.rect.top() + block.rowHeights.value(0);
        painter.setPen(QPen(colours_.codeDivider, 1));
        painter.drawLine(QPointF(frame.left(), divider), QPointF(frame.right(), divider));
        drawParagraph(painter, block.first, clip, state);
        const MarkdownParagraph& copy = paragraphs[size_t(block.first + 1)];
        if (state.copiedCode.contains(codeIndex) && !copy.lines.empty()) {
          const QString copied = QStringLiteral("已复制");
          painter.setFont(fonts[copy.font]);
          painter.setPen(colours_.copied);
          const qreal width = painter.fontMetrics().horizontalAdvance(copied);
          const MarkdownLine& line = copy.lines.front();
          painter.drawText(QPointF(copy.position.x() + copy.laidOutWidth - width,
                                   copy.position.y() + line.ascent),
                           copied);
        } else {
          drawParagraph(painter, block.first + 1, clip, state);
        }
        // The code moves under a fixed frame as the block scrolls sideways.
        painter.save();
        painter.setClipRect(block.rect.adjusted(1, 0, -1, 0), Qt::IntersectClip);
        painter.translate(-state.codeScrollAt(codeIndex), 0);
        drawParagraph(painter, block.first + 2, clip.translated(state.codeScrollAt(codeIndex), 0),
                      state);
        painter.restore();
        break;
      }
      case MarkdownBlock::Kind::table: {
        if (!block.rowHeights.isEmpty())
          painter.fillRect(
              QRectF(block.rect.topLeft(), QSizeF(block.rect.width(), block.rowHeights.first())),
              colours_.tableHeaderFill);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(colours_.tableBorder, 1));
        painter.setBrush(Qt::NoBrush);
        // Without antialiasing a 1 px outline falls right of and below its rectangle; keep the
        // right and bottom edges inside the table, so the last one shows at the view's edge.
        const QRectF grid = block.rect.adjusted(0, 0, -1, -1);
        painter.drawRect(grid);
        qreal lineY = grid.top();
        for (int r = 0; r + 1 < block.rows; ++r) {
          lineY += block.rowHeights[r];
          painter.drawLine(QPointF(grid.left(), lineY), QPointF(grid.right(), lineY));
        }
        qreal lineX = grid.left();
        for (int c = 0; c + 1 < block.columns; ++c) {
          lineX += block.columnWidths[c];
          painter.drawLine(QPointF(lineX, grid.top()), QPointF(lineX, grid.bottom()));
        }
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (int i = 0; i < block.rows * block.columns; ++i)
          drawParagraph(painter, block.first + i, clip, state);
        break;
      }
      case MarkdownBlock::Kind::rule:
        painter.fillRect(block.rect, colours_.rule);
        break;
    }
  }
  painter.restore();
}

QString MarkdownDocument::anchorAt(const QPointF& point) const {
  for (const MarkdownParagraph& p : paragraphs) {
    if (point.y() < p.position.y() || point.y() >= p.position.y() + p.height) continue;
    for (const MarkdownLine& line : p.lines) {
      const qreal top = p.position.y() + line.y;
      if (point.y() < top || point.y() >= top + line.height) continue;
      qreal x = p.position.x() + line.x;
      if (point.x() < x) break;
      for (int i = line.start; i < line.start + line.length; ++i) {
        x += p.advances[size_t(i)];
        if (point.x() >= x) continue;
        for (const MarkdownSpan& span : p.spans)
          if (span.link >= 0 && i >= span.start && i < span.start + span.length)
            return links.value(span.link);
        return {};
      }
      break;
    }
  }
  return {};
}

qreal MarkdownDocument::scrollOf(int paragraph, const MarkdownPaintState& state) const {
  int code = 0;
  for (const MarkdownBlock& block : blocks) {
    if (block.kind != MarkdownBlock::Kind::code) continue;
    if (block.first + 2 == paragraph) return state.codeScrollAt(code);
    ++code;
  }
  return 0;
}

MarkdownTextPosition MarkdownDocument::positionAt(const QPointF& point,
                                                  const MarkdownPaintState& state) const {
  // The paragraph under the point (the nearest of cells side by side), else the last one that
  // starts above it, else the first.
  int under = -1;
  qreal underDistance = 0;
  int above = -1;
  int first = -1;
  for (int i = 0; i < int(paragraphs.size()); ++i) {
    const MarkdownParagraph& p = paragraphs[size_t(i)];
    if (!p.selectable || p.lines.empty()) continue;
    if (first < 0) first = i;
    const qreal top = p.position.y();
    if (point.y() < top) continue;
    if (above < 0 || top >= paragraphs[size_t(above)].position.y()) above = i;
    if (point.y() >= top + p.height) continue;
    const qreal left = p.position.x() + qMin<qreal>(0, p.firstLineIndent);
    const qreal right = p.position.x() + p.naturalWidth;
    const qreal distance = point.x() < left    ? left - point.x()
                           : point.x() > right ? point.x() - right
                                               : 0;
    if (under < 0 || distance < underDistance) {
      under = i;
      underDistance = distance;
    }
  }
  const int found = under >= 0 ? under : above >= 0 ? above : first;
  if (found < 0) return {};
  const MarkdownParagraph& p = paragraphs[size_t(found)];
  if (point.y() < p.position.y()) return {found, 0};
  const MarkdownLine* line = &p.lines.back();
  for (const MarkdownLine& candidate : p.lines)
    if (point.y() < p.position.y() + candidate.y + candidate.height) {
      line = &candidate;
      break;
    }
  if (point.y() >= p.position.y() + p.height) return {found, line->start + line->length};
  qreal x = p.position.x() + line->x - scrollOf(found, state);
  for (int i = line->start; i < line->start + line->length; ++i) {
    const qreal advance = p.advances[size_t(i)];
    if (point.x() < x + advance / 2) return {found, i};
    x += advance;
  }
  return {found, line->start + line->length};
}

MarkdownTextPosition MarkdownDocument::end() const {
  for (int i = int(paragraphs.size()) - 1; i >= 0; --i)
    if (paragraphs[size_t(i)].selectable) return {i, int(paragraphs[size_t(i)].text.size())};
  return {};
}

QString MarkdownDocument::textBetween(MarkdownTextPosition from, MarkdownTextPosition to) const {
  if (!from.isValid() || !to.isValid()) return {};
  if (to < from) std::swap(from, to);
  QStringList pieces;
  for (int i = from.paragraph; i <= to.paragraph; ++i) {
    const MarkdownParagraph& p = paragraphs[size_t(i)];
    if (!p.selectable) continue;
    const int start = i == from.paragraph ? from.offset : 0;
    const int stop = i == to.paragraph ? to.offset : int(p.text.size());
    pieces.append(p.text.mid(start, qMax(0, stop - start)));
  }
  QString text = pieces.join(u'\n');
  text.replace(QChar::LineSeparator, u'\n');
  return text;
}

QString MarkdownDocument::plainText() const {
  QStringList lines;
  lines.reserve(qsizetype(paragraphs.size()));
  for (const MarkdownParagraph& p : paragraphs) lines.append(p.text);
  return lines.join(u'\n');
}
