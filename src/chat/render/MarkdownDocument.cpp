#include "chat/render/MarkdownDocument.h"

#include <QPainter>

#include <cmath>

namespace {

// The line width of a layout that measures a table cell's natural width.
constexpr qreal kDocumentUnbounded = 1e6;

struct DocumentLayoutJob {
  MarkdownParagraph* paragraph;
  qreal width;
};

void documentLayOutParagraph(MarkdownParagraph& p, qreal width) {
  if (p.layout && p.laidOutWidth == width) return;
  auto layout = std::make_shared<QTextLayout>(p.text, p.font);
  QTextOption option;
  option.setWrapMode(p.wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  option.setAlignment(p.alignment);
  // Tab stops count from the start of the first line, where a list marker stands.
  if (p.tabStop > 0) option.setTabs({QTextOption::Tab(p.tabStop, QTextOption::LeftTab)});
  layout->setTextOption(option);
  layout->setFormats(p.formats);
  layout->setCacheEnabled(true);
  layout->beginLayout();
  qreal y = 0;
  qreal natural = 0;
  bool first = true;
  while (true) {
    QTextLine line = layout->createLine();
    if (!line.isValid()) break;
    const qreal indent = first ? p.firstLineIndent : 0;
    line.setLineWidth(qMax<qreal>(1, width - indent));
    line.setPosition(QPointF(indent, y));
    y += line.height();
    natural = qMax(natural, indent + line.naturalTextWidth());
    first = false;
  }
  layout->endLayout();
  p.layout = std::move(layout);
  p.laidOutWidth = width;
  p.height = std::ceil(y);
  p.naturalWidth = std::ceil(natural);
}

// One thread: shaping takes a lock per font face, so layouts on several threads only queue.
void documentRun(QList<DocumentLayoutJob>& jobs) {
  for (DocumentLayoutJob& job : jobs) documentLayOutParagraph(*job.paragraph, job.width);
}

// Text that no format colours takes the pen's colour.
void drawParagraph(QPainter& painter, const MarkdownParagraph& p) {
  painter.setPen(p.colour);
  p.layout->draw(&painter, p.position);
}

qreal documentAlignedOffset(const MarkdownParagraph& p, qreal inner) {
  if (p.laidOutWidth < kDocumentUnbounded) return 0;
  const qreal room = qMax<qreal>(0, inner - p.naturalWidth);
  if (p.alignment & Qt::AlignRight) return room;
  if (p.alignment & Qt::AlignHCenter) return room / 2;
  return 0;
}

}  // namespace

void MarkdownDocument::layOut(qreal width) {
  if (width == width_) return;
  width_ = width;
  QList<DocumentLayoutJob> jobs;
  jobs.reserve(qsizetype(paragraphs.size()));
  for (const MarkdownBlock& block : blocks) {
    const qreal avail = width - block.left;
    switch (block.kind) {
      case MarkdownBlock::Kind::paragraph: {
        MarkdownParagraph& p = paragraphs[block.first];
        jobs.append({&p, avail - p.left});
        break;
      }
      case MarkdownBlock::Kind::code:
        for (int i = 0; i < 3; ++i)
          jobs.append({&paragraphs[block.first + i], avail - 2 * kCodePadding});
        break;
      case MarkdownBlock::Kind::table:
        for (int i = 0; i < block.rows * block.columns; ++i)
          jobs.append({&paragraphs[block.first + i], kDocumentUnbounded});
        break;
      case MarkdownBlock::Kind::rule:
        break;
    }
  }
  documentRun(jobs);

  // Tables: columns as wide as their widest cell while the row fits; otherwise shared out in
  // proportion, and the cells that no longer fit are laid out again, wrapped.
  jobs.clear();
  for (MarkdownBlock& block : blocks) {
    if (block.kind != MarkdownBlock::Kind::table) continue;
    block.columnWidths = QList<qreal>(block.columns, 2 * kCellPaddingX);
    for (int r = 0; r < block.rows; ++r)
      for (int c = 0; c < block.columns; ++c)
        block.columnWidths[c] =
            qMax(block.columnWidths[c],
                 paragraphs[block.first + r * block.columns + c].naturalWidth + 2 * kCellPaddingX);
    qreal total = 0;
    for (const qreal w : block.columnWidths) total += w;
    const qreal avail = width - block.left - 1;
    if (total > avail && total > 0) {
      for (qreal& w : block.columnWidths)
        w = qMax(std::floor(w * avail / total), 3 * kCellPaddingX);
      for (int r = 0; r < block.rows; ++r)
        for (int c = 0; c < block.columns; ++c) {
          MarkdownParagraph& cell = paragraphs[block.first + r * block.columns + c];
          const qreal inner = block.columnWidths[c] - 2 * kCellPaddingX;
          if (cell.naturalWidth > inner) jobs.append({&cell, inner});
        }
    }
  }
  documentRun(jobs);

  qreal y = 0;
  for (MarkdownBlock& block : blocks) {
    // The text starts at its first block: no gap above it.
    if (&block != &blocks.front()) y += block.gapBefore;
    y = layOutBlock(block, y);
  }
  height_ = std::ceil(y);
}

qreal MarkdownDocument::layOutBlock(MarkdownBlock& block, qreal y) {
  const qreal x = block.left;
  const qreal w = width_ - x;
  switch (block.kind) {
    case MarkdownBlock::Kind::paragraph: {
      MarkdownParagraph& p = paragraphs[block.first];
      p.position = QPointF(x + p.left, y);
      block.rect = QRectF(x, y, w, p.height);
      break;
    }
    case MarkdownBlock::Kind::code: {
      MarkdownParagraph& label = paragraphs[block.first];
      MarkdownParagraph& copy = paragraphs[block.first + 1];
      MarkdownParagraph& code = paragraphs[block.first + 2];
      const qreal header = qMax(label.height, copy.height) + 2 * kCodeHeaderPaddingY;
      label.position = QPointF(x + kCodePadding, y + kCodeHeaderPaddingY);
      copy.position = label.position;
      code.position = QPointF(x + kCodePadding, y + header + kCodePadding);
      block.rect = QRectF(x, y, w, header + code.height + 2 * kCodePadding);
      block.rowHeights = {header};
      break;
    }
    case MarkdownBlock::Kind::table: {
      block.rowHeights.clear();
      qreal rowY = y;
      for (int r = 0; r < block.rows; ++r) {
        qreal rowHeight = 0;
        for (int c = 0; c < block.columns; ++c)
          rowHeight = qMax(rowHeight, paragraphs[block.first + r * block.columns + c].height);
        rowHeight += 2 * kCellPaddingY;
        qreal cellX = x;
        for (int c = 0; c < block.columns; ++c) {
          MarkdownParagraph& cell = paragraphs[block.first + r * block.columns + c];
          const qreal inner = block.columnWidths[c] - 2 * kCellPaddingX;
          cell.position = QPointF(cellX + kCellPaddingX + documentAlignedOffset(cell, inner),
                                  rowY + kCellPaddingY);
          cellX += block.columnWidths[c];
        }
        block.rowHeights.append(rowHeight);
        rowY += rowHeight;
      }
      qreal tableWidth = 0;
      for (const qreal cw : block.columnWidths) tableWidth += cw;
      block.rect = QRectF(x, y, tableWidth, rowY - y);
      break;
    }
    case MarkdownBlock::Kind::rule:
      block.rect = QRectF(x, y, w, 1);
      break;
  }
  return block.rect.bottom();
}

void MarkdownDocument::paint(QPainter& painter, const QRectF& clip) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  const MarkdownBlock* previous = nullptr;
  for (const MarkdownBlock& block : blocks) {
    const bool visible =
        block.rect.adjusted(0, -block.gapBefore, 0, 0).intersects(clip) || block.rect.height() == 0;
    // Quote bars run along every block of a quote, through the gaps between them.
    for (int k = 0; k < block.quoteDepth && visible; ++k) {
      const qreal top =
          block.rect.top() - (previous && previous->quoteDepth > k ? block.gapBefore : 0);
      painter.fillRect(
          QRectF(block.quoteLeft + k * kQuoteIndent, top, kQuoteBar, block.rect.bottom() - top),
          colours_.quoteBar);
    }
    previous = &block;
    if (!visible) continue;
    switch (block.kind) {
      case MarkdownBlock::Kind::paragraph: {
        drawParagraph(painter, paragraphs[block.first]);
        break;
      }
      case MarkdownBlock::Kind::code: {
        const QRectF frame = block.rect.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(colours_.codeBorder, 1));
        painter.setBrush(colours_.codeFill);
        painter.drawRoundedRect(frame, 8, 8);
        const qreal divider = block.rect.top() + block.rowHeights.value(0);
        painter.setPen(QPen(colours_.codeDivider, 1));
        painter.drawLine(QPointF(frame.left(), divider), QPointF(frame.right(), divider));
        for (int i = 0; i < 2; ++i) drawParagraph(painter, paragraphs[block.first + i]);
        // Long lines are cut at the block's edge rather than wrapped.
        painter.save();
        painter.setClipRect(block.rect.adjusted(1, 0, -1, 0), Qt::IntersectClip);
        drawParagraph(painter, paragraphs[block.first + 2]);
        painter.restore();
        break;
      }
      case MarkdownBlock::Kind::table: {
        if (!block.rowHeights.isEmpty())
          painter.fillRect(
              QRectF(block.rect.topLeft(), QSizeF(block.rect.width(), block.rowHeights.first())),
              colours_.tableHeaderFill);
        painter.setPen(QPen(colours_.tableBorder, 1));
        painter.setBrush(Qt::NoBrush);
        const QRectF grid = block.rect.adjusted(0.5, 0.5, 0.5, 0.5);
        painter.setRenderHint(QPainter::Antialiasing, false);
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
          drawParagraph(painter, paragraphs[block.first + i]);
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
    if (!p.layout || point.y() < p.position.y() || point.y() >= p.position.y() + p.height) continue;
    const QPointF local = point - p.position;
    for (int i = 0; i < p.layout->lineCount(); ++i) {
      const QTextLine line = p.layout->lineAt(i);
      const QRectF text = line.naturalTextRect();
      if (local.y() < line.y() || local.y() >= line.y() + line.height()) continue;
      if (local.x() < text.left() || local.x() >= text.right()) break;
      const int position = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
      for (const QTextLayout::FormatRange& range : p.formats) {
        if (range.format.isAnchor() && position >= range.start &&
            position < range.start + range.length)
          return range.format.anchorHref();
      }
      break;
    }
  }
  return {};
}

QString MarkdownDocument::plainText() const {
  QStringList lines;
  lines.reserve(qsizetype(paragraphs.size()));
  for (const MarkdownParagraph& p : paragraphs) lines.append(p.text);
  return lines.join(u'\n');
}
