#include "chat/render/MarkdownDocumentBuilder.h"

#include "chat/render/ChatListBlocks.h"
#include "chat/render/CodeHighlighter.h"
#include "chat/render/MarkdownPrepass.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextTable>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstring>

namespace {

constexpr qreal kBuilderParagraphGap = 10;
constexpr qreal kBuilderTightItemGap = 8;
constexpr qreal kBuilderLooseItemGap = 17;
constexpr qreal kBuilderListIndent = 16;
constexpr qreal kBuilderCodeBlockMargin = 4;
constexpr qreal kBuilderQuoteBar = 3;

bool builderIs(cmark_node* node, const char* typeName) {
  return std::strcmp(cmark_node_get_type_string(node), typeName) == 0;
}

QString builderLiteral(cmark_node* node) {
  const char* literal = cmark_node_get_literal(node);
  return literal ? QString::fromUtf8(literal) : QString();
}

QTextTableCellFormat builderCellBorders(qreal left, qreal top, qreal right, qreal bottom,
                                        const QColor& colour) {
  QTextTableCellFormat cell;
  cell.setLeftBorder(left);
  cell.setTopBorder(top);
  cell.setRightBorder(right);
  cell.setBottomBorder(bottom);
  for (const auto style : {QTextFrameFormat::BorderStyle_Solid}) {
    cell.setLeftBorderStyle(style);
    cell.setTopBorderStyle(style);
    cell.setRightBorderStyle(style);
    cell.setBottomBorderStyle(style);
  }
  cell.setLeftBorderBrush(colour);
  cell.setTopBorderBrush(colour);
  cell.setRightBorderBrush(colour);
  cell.setBottomBorderBrush(colour);
  return cell;
}

// Inserting a table into the document's empty first block would leave a blank line above it;
// the block is shrunk to nothing instead.
void builderCollapseBlock(QTextCursor& cursor) {
  QTextBlockFormat none;
  none.setLineHeight(1, QTextBlockFormat::FixedHeight);
  cursor.setBlockFormat(none);
  QTextCharFormat tiny;
  tiny.setFontPointSize(1);
  // Merged, not set: a table cell keeps its own format in its first block's character format.
  cursor.mergeBlockCharFormat(tiny);
}

// A table without borders or spacing, `indent` from the left.
QTextTableFormat builderPlainTable(qreal indent, qreal top, qreal bottom) {
  QTextTableFormat format;
  format.setBorder(1);
  format.setBorderBrush(QColor(Qt::transparent));
  format.setBorderCollapse(true);
  format.setCellSpacing(0);
  format.setCellPadding(0);
  format.setTopMargin(top);
  format.setBottomMargin(bottom);
  format.setLeftMargin(indent);
  return format;
}

}  // namespace

const QString MarkdownDocumentBuilder::copyCodeScheme = QStringLiteral("velto-code-copy");

MarkdownDocumentBuilder::MarkdownDocumentBuilder(QTextDocument& document,
                                                 const MarkdownTheme& theme,
                                                 CodeHighlighter& highlighter)
    : document_(document), theme_(theme), highlighter_(highlighter), cursor_(&document) {
  document_.setDocumentMargin(0);
  document_.setDefaultFont(theme.body);
  document_.setUndoRedoEnabled(false);
  cursor_.movePosition(QTextCursor::End);
  fresh_ = document_.isEmpty();
  bodyFormat_ = format({});
}

const QTextCharFormat& MarkdownDocumentBuilder::format(MarkdownStyle style) {
  if (colourOverride_ && style.colour == MarkdownStyle::Colour::text)
    style.colour = *colourOverride_;
  const quint32 key = style.key();
  const auto it = formats_.constFind(key);
  if (it != formats_.cend()) return *it;
  QTextCharFormat f;
  const bool strong = style.flags & MarkdownStyle::strong;
  if (style.flags & MarkdownStyle::code) {
    f.setFont(theme_.code);
    f.setFontPointSize(theme_.body.pointSizeF() * 0.9);
    f.setBackground(theme_.codeFill);
  } else if (style.size > 0) {
    QFont font = strong ? theme_.strong : theme_.body;
    font.setPointSizeF(theme_.body.pointSizeF() * style.size / 15.0);
    f.setFont(font);
  } else {
    f.setFont(strong ? theme_.strong : theme_.body);
  }
  if (strong) f.setFontWeight(theme_.strong.weight());
  if (style.flags & MarkdownStyle::emphasis) f.setFontItalic(true);
  if (style.flags & MarkdownStyle::strike) f.setFontStrikeOut(true);
  switch (style.colour) {
    case MarkdownStyle::Colour::text:
      f.setForeground(theme_.text);
      break;
    case MarkdownStyle::Colour::secondary:
    case MarkdownStyle::Colour::codeComment:
      f.setForeground(theme_.secondary);
      break;
    case MarkdownStyle::Colour::codeString:
      f.setForeground(theme_.codeString);
      break;
    case MarkdownStyle::Colour::codeNumber:
      f.setForeground(theme_.codeNumber);
      break;
    case MarkdownStyle::Colour::codeKeyword:
      f.setForeground(theme_.codeKeyword);
      break;
    case MarkdownStyle::Colour::listMarker:
      f.setForeground(theme_.listMarker);
      break;
  }
  return *formats_.insert(key, f);
}

QTextBlockFormat MarkdownDocumentBuilder::blockFormat() const {
  QTextBlockFormat block;
  block.setLeftMargin(indent_);
  return block;
}

void MarkdownDocumentBuilder::startBlock(QTextBlockFormat block,
                                         const QTextCharFormat& charFormat) {
  block.setTopMargin(block.topMargin() + pendingGap_);
  pendingGap_ = 0;
  if (fresh_) {
    cursor_.setBlockFormat(block);
    cursor_.mergeBlockCharFormat(charFormat);
    fresh_ = false;
  } else {
    cursor_.insertBlock(block, charFormat);
  }
}

void MarkdownDocumentBuilder::insertAttributed(const MarkdownAttributedText& text, qsizetype from,
                                               qsizetype to, bool lineSeparators) {
  const QString& s = text.text();
  const QList<MarkdownStyleRun>& runs = text.runs();
  const QList<MarkdownLink>& links = text.links();
  qsizetype run = 0;
  qsizetype link = 0;
  while (run < runs.size() && runs[run].start + runs[run].length <= from) ++run;
  while (link < links.size() && links[link].start + links[link].length <= from) ++link;
  qsizetype at = from;
  while (at < to) {
    qsizetype end = to;
    MarkdownStyle style;
    if (run < runs.size()) {
      if (runs[run].start <= at) {
        style = runs[run].style;
        end = qMin(end, runs[run].start + runs[run].length);
      } else {
        end = qMin(end, runs[run].start);
      }
    }
    const MarkdownLink* current = nullptr;
    if (link < links.size()) {
      if (links[link].start <= at) {
        current = &links[link];
        end = qMin(end, links[link].start + links[link].length);
      } else {
        end = qMin(end, links[link].start);
      }
    }
    QString piece = s.mid(at, end - at);
    if (lineSeparators) piece.replace(u'\n', QChar::LineSeparator);
    if (current) {
      QTextCharFormat f = format(style);
      f.setAnchor(true);
      f.setAnchorHref(current->url);
      f.setForeground(theme_.link);
      cursor_.insertText(piece, f);
    } else {
      cursor_.insertText(piece, format(style));
    }
    at = end;
    if (run < runs.size() && runs[run].start + runs[run].length <= at) ++run;
    if (link < links.size() && links[link].start + links[link].length <= at) ++link;
  }
}

void MarkdownDocumentBuilder::appendAttributed(const MarkdownAttributedText& text) {
  const QString& s = text.text();
  qsizetype start = 0;
  while (true) {
    qsizetype end = s.indexOf(u'\n', start);
    const bool last = end < 0;
    if (last) end = s.size();
    // A blank line whose line feed was compacted is as tall as that line feed's font.
    const bool compact = start == end && !last && text.styleAt(end).size != 0;
    startBlock(blockFormat(), compact ? format(text.styleAt(end)) : bodyFormat_);
    insertAttributed(text, start, end, false);
    if (last) break;
    start = end + 1;
  }
}

void MarkdownDocumentBuilder::appendList(const ChatListModel& list) {
  const int column = ChatListBlocks::listMarkerColumnWidth(
      list.items, theme_.body.pixelSize() > 0 ? theme_.body.pixelSize() : 15);
  MarkdownStyle marker;
  marker.colour = MarkdownStyle::Colour::listMarker;
  bool first = true;
  for (const ChatListModel::Item& item : list.items) {
    if (!first) addGap(list.loose ? kBuilderLooseItemGap : kBuilderTightItemGap);
    first = false;
    QTextBlockFormat block = blockFormat();
    block.setLeftMargin(indent_ + kBuilderListIndent * item.depth + column);
    block.setTextIndent(-column);
    // Tab stops count from the start of the first line, where the marker stands.
    block.setTabPositions({QTextOption::Tab(column, QTextOption::LeftTab)});
    startBlock(block);
    cursor_.insertText(item.marker + u'\t', format(marker));
    MarkdownAttributedText body = MarkdownPrepass::inlineMarkdownAttributed(item.body).value_or(
        MarkdownAttributedText(item.body));
    if (const std::optional<QString> phrase = ChatListBlocks::leadingEmphasisPhrase(item.body);
        phrase && body.text().startsWith(*phrase))
      body.restyle(0, phrase->size(), [](MarkdownStyle& s) { s.flags |= MarkdownStyle::strong; });
    insertAttributed(body, 0, body.size(), true);
  }
}

MarkdownAttributedText MarkdownDocumentBuilder::inlineOf(cmark_node* parent, MarkdownStyle style) {
  MarkdownAttributedText out;
  for (cmark_node* child = cmark_node_first_child(parent); child; child = cmark_node_next(child))
    inlineInto(child, out, style, QString());
  return out;
}

void MarkdownDocumentBuilder::inlineInto(cmark_node* node, MarkdownAttributedText& out,
                                         MarkdownStyle style, const QString& link) {
  const auto add = [&](const QString& piece, MarkdownStyle pieceStyle) {
    if (link.isEmpty())
      out.append(piece, pieceStyle);
    else
      out.appendLink(piece, pieceStyle, link);
  };
  const auto children = [&](MarkdownStyle childStyle, const QString& childLink) {
    for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child))
      inlineInto(child, out, childStyle, childLink);
  };
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_HTML_INLINE:
      add(builderLiteral(node), style);
      return;
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
      add(QStringLiteral("\n"), style);
      return;
    case CMARK_NODE_CODE: {
      MarkdownStyle code = style;
      code.flags |= MarkdownStyle::code;
      add(builderLiteral(node), code);
      return;
    }
    case CMARK_NODE_EMPH:
      style.flags |= MarkdownStyle::emphasis;
      children(style, link);
      return;
    case CMARK_NODE_STRONG:
      style.flags |= MarkdownStyle::strong;
      children(style, link);
      return;
    case CMARK_NODE_LINK:
    case CMARK_NODE_IMAGE: {
      const char* url = cmark_node_get_url(node);
      children(style, url ? QString::fromUtf8(url) : link);
      return;
    }
    default:
      if (builderIs(node, "strikethrough")) style.flags |= MarkdownStyle::strike;
      children(style, link);
      return;
  }
}

void MarkdownDocumentBuilder::appendCommonMark(cmark_node* root) {
  if (!root) return;
  appendChildren(root, false);
}

void MarkdownDocumentBuilder::appendChildren(cmark_node* node, bool tight) {
  bool first = true;
  for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
    if (!first) addGap(tight ? 2 : kBuilderParagraphGap);
    first = false;
    appendBlock(child, tight);
  }
}

void MarkdownDocumentBuilder::appendBlock(cmark_node* node, bool tight) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH: {
      startBlock(blockFormat());
      MarkdownAttributedText text = inlineOf(node);
      MarkdownPrepass::trimLinksAtCJKPunctuation(text);
      insertAttributed(text, 0, text.size(), true);
      return;
    }
    case CMARK_NODE_HEADING: {
      const int level = cmark_node_get_heading_level(node);
      MarkdownStyle heading;
      heading.flags = MarkdownStyle::strong;
      heading.size = level == 1 ? 19 : level == 2 ? 17 : 15;
      QTextBlockFormat block = blockFormat();
      block.setTopMargin(level <= 2 ? 10 : 8);
      startBlock(block, format(heading));
      const MarkdownAttributedText text = inlineOf(node, heading);
      insertAttributed(text, 0, text.size(), true);
      return;
    }
    case CMARK_NODE_LIST:
      appendCmarkList(node);
      return;
    case CMARK_NODE_CODE_BLOCK:
      appendCodeBlock(node);
      return;
    case CMARK_NODE_BLOCK_QUOTE:
      appendQuote(node);
      return;
    case CMARK_NODE_THEMATIC_BREAK:
      appendRule();
      return;
    case CMARK_NODE_HTML_BLOCK: {
      startBlock(blockFormat());
      QString html = builderLiteral(node);
      while (html.endsWith(u'\n')) html.chop(1);
      insertAttributed(MarkdownAttributedText(html), 0, html.size(), true);
      return;
    }
    default:
      if (builderIs(node, "table")) {
        appendTable(node);
        return;
      }
      appendChildren(node, tight);
      return;
  }
}

void MarkdownDocumentBuilder::appendCmarkList(cmark_node* list) {
  const bool ordered = cmark_node_get_list_type(list) == CMARK_ORDERED_LIST;
  const bool tight = cmark_node_get_list_tight(list) != 0;
  int number = cmark_node_get_list_start(list);
  QList<ChatListModel::Item> markers;
  for (cmark_node* item = cmark_node_first_child(list); item; item = cmark_node_next(item)) {
    QString marker;
    if (builderIs(item, "tasklist"))
      marker = cmark_gfm_extensions_get_tasklist_item_checked(item) ? QStringLiteral("\u2611")
                                                                    : QStringLiteral("\u2610");
    else
      marker = ordered ? QString::number(number++) + u'.' : QStringLiteral("\u2022");
    markers.append({0, marker, QString()});
  }
  const int column = ChatListBlocks::listMarkerColumnWidth(markers, 15);
  MarkdownStyle markerStyle;
  markerStyle.colour = MarkdownStyle::Colour::listMarker;
  const qreal outer = indent_;
  qsizetype index = 0;
  for (cmark_node* item = cmark_node_first_child(list); item; item = cmark_node_next(item)) {
    if (index > 0) addGap(tight ? kBuilderTightItemGap : kBuilderLooseItemGap);
    QTextBlockFormat block = blockFormat();
    block.setLeftMargin(outer + column);
    block.setTextIndent(-column);
    block.setTabPositions({QTextOption::Tab(column, QTextOption::LeftTab)});
    startBlock(block);
    cursor_.insertText(markers[index++].marker + u'\t', format(markerStyle));
    cmark_node* child = cmark_node_first_child(item);
    if (child && cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH) {
      const MarkdownAttributedText text = inlineOf(child);
      insertAttributed(text, 0, text.size(), true);
      child = cmark_node_next(child);
    }
    indent_ = outer + column;
    for (; child; child = cmark_node_next(child)) {
      addGap(tight ? 2 : kBuilderParagraphGap);
      appendBlock(child, tight);
    }
    indent_ = outer;
  }
}

void MarkdownDocumentBuilder::continueAfterTable(QTextTable* table) {
  cursor_ = table->lastCursorPosition();
  cursor_.movePosition(QTextCursor::NextBlock);
  fresh_ = cursor_.block().length() <= 1;
}

void MarkdownDocumentBuilder::appendCodeBlock(cmark_node* node) {
  QString code = builderLiteral(node);
  if (code.endsWith(u'\n')) code.chop(1);
  const QString info = QString::fromUtf8(cmark_node_get_fence_info(node)).trimmed();
  const std::optional<QString> language =
      info.isEmpty() ? std::nullopt : std::optional<QString>(info.section(u' ', 0, 0));
  const qsizetype index = codeBlocks_.size();
  codeBlocks_.append(code);

  // A frame with the block's fill and outline; in it the header (label, copy label) as a
  // borderless two-column row with a divider under it, then the code, never wrapped.
  if (fresh_) builderCollapseBlock(cursor_);
  QTextFrameFormat frameFormat;
  frameFormat.setBorder(1);
  frameFormat.setBorderBrush(theme_.codeBorder);
  frameFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
  frameFormat.setBackground(theme_.codeFill);
  frameFormat.setPadding(0);
  frameFormat.setTopMargin(kBuilderCodeBlockMargin + pendingGap_);
  frameFormat.setBottomMargin(kBuilderCodeBlockMargin);
  frameFormat.setLeftMargin(indent_);
  pendingGap_ = 0;
  QTextFrame* frame = cursor_.insertFrame(frameFormat);

  QTextTableFormat headerFormat;
  headerFormat.setBorder(1);
  headerFormat.setBorderBrush(QColor(Qt::transparent));
  headerFormat.setBorderCollapse(true);
  headerFormat.setCellPadding(0);
  headerFormat.setCellSpacing(0);
  headerFormat.setMargin(0);
  headerFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
  QTextTable* header = cursor_.insertTable(1, 2, headerFormat);
  QTextCharFormat headerText;
  headerText.setFont(theme_.codeHeader);
  headerText.setForeground(theme_.secondary);
  QTextTableCellFormat headerCell = builderCellBorders(0, 0, 0, 1, theme_.codeDivider);
  headerCell.setTopPadding(5);
  headerCell.setBottomPadding(5);
  headerCell.setLeftPadding(8);
  headerCell.setRightPadding(8);
  for (int column = 0; column < 2; ++column) header->cellAt(0, column).setFormat(headerCell);
  QTextCursor label = header->cellAt(0, 0).firstCursorPosition();
  label.insertText(CodeHighlighter::languageLabel(language), headerText);
  QTextCursor copy = header->cellAt(0, 1).firstCursorPosition();
  QTextBlockFormat right;
  right.setAlignment(Qt::AlignRight);
  copy.setBlockFormat(right);
  QTextCharFormat copyFormat = headerText;
  copyFormat.setAnchor(true);
  copyFormat.setAnchorHref(copyCodeScheme + u':' + QString::number(index));
  copy.insertText(QStringLiteral("复制"), copyFormat);

  cursor_ = header->lastCursorPosition();
  cursor_.movePosition(QTextCursor::NextBlock);
  QTextBlockFormat codeBlock;
  codeBlock.setNonBreakableLines(true);
  codeBlock.setLeftMargin(8);
  codeBlock.setRightMargin(8);
  codeBlock.setTopMargin(8);
  codeBlock.setBottomMargin(8);
  cursor_.setBlockFormat(codeBlock);
  QTextCharFormat codeBase;
  codeBase.setFont(theme_.code);
  codeBase.setForeground(theme_.text);
  cursor_.mergeBlockCharFormat(codeBase);
  const MarkdownAttributedText coloured = highlighter_.highlighted(code, language);
  // The code keeps the code font; a role gives only its colour.
  const QString& s = coloured.text();
  const auto insert = [this, &s](qsizetype from, qsizetype length, const QTextCharFormat& f) {
    cursor_.insertText(QString(s.mid(from, length)).replace(u'\n', QChar::LineSeparator), f);
  };
  qsizetype at = 0;
  for (const MarkdownStyleRun& run : coloured.runs()) {
    if (run.start > at) insert(at, run.start - at, codeBase);
    QTextCharFormat f = codeBase;
    f.setForeground(format(run.style).foreground());
    insert(run.start, run.length, f);
    at = run.start + run.length;
  }
  if (at < s.size()) insert(at, s.size() - at, codeBase);
  cursor_ = frame->lastCursorPosition();
  cursor_.movePosition(QTextCursor::NextBlock);
  fresh_ = cursor_.block().length() <= 1;
}

void MarkdownDocumentBuilder::appendTable(cmark_node* node) {
  int rows = 0;
  for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) ++rows;
  const int columns = cmark_gfm_extensions_get_table_columns(node);
  if (rows == 0 || columns == 0) return;
  const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);

  if (fresh_) builderCollapseBlock(cursor_);
  QTextTableFormat format;
  format.setBorder(1);
  format.setBorderBrush(theme_.tableBorder);
  format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
  format.setBorderCollapse(true);
  format.setCellSpacing(0);
  format.setCellPadding(0);
  format.setTopMargin(pendingGap_ + 2);
  format.setBottomMargin(6);
  format.setLeftMargin(indent_);
  pendingGap_ = 0;
  QTextTable* table = cursor_.insertTable(rows, columns, format);

  QTextTableCellFormat cellFormat;
  cellFormat.setLeftPadding(10);
  cellFormat.setRightPadding(10);
  cellFormat.setTopPadding(5);
  cellFormat.setBottomPadding(5);
  QTextTableCellFormat headerFormat = cellFormat;
  headerFormat.setBackground(theme_.tableHeaderFill);
  int r = 0;
  for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row), ++r) {
    const bool header = cmark_gfm_extensions_get_table_row_is_header(row) != 0;
    MarkdownStyle style;
    if (header) style.flags |= MarkdownStyle::strong;
    int c = 0;
    for (cmark_node* cell = cmark_node_first_child(row); cell && c < columns;
         cell = cmark_node_next(cell), ++c) {
      QTextTableCell tableCell = table->cellAt(r, c);
      tableCell.setFormat(header ? headerFormat : cellFormat);
      cursor_ = tableCell.firstCursorPosition();
      QTextBlockFormat block;
      const char align = alignments ? char(alignments[c]) : 0;
      block.setAlignment(align == 'c'   ? Qt::AlignHCenter
                         : align == 'r' ? Qt::AlignRight
                                        : Qt::AlignLeft);
      cursor_.setBlockFormat(block);
      const MarkdownAttributedText text = inlineOf(cell, style);
      insertAttributed(text, 0, text.size(), true);
    }
  }
  continueAfterTable(table);
}

void MarkdownDocumentBuilder::appendQuote(cmark_node* node) {
  // Two cells: a narrow one filled with the bar's colour, then the quoted blocks.
  if (fresh_) builderCollapseBlock(cursor_);
  QTextTableFormat format = builderPlainTable(indent_, pendingGap_, 0);
  format.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, kBuilderQuoteBar),
                                    QTextLength(QTextLength::VariableLength, 0)});
  pendingGap_ = 0;
  QTextTable* table = cursor_.insertTable(1, 2, format);
  QTextTableCellFormat bar;
  bar.setBackground(theme_.quoteBar);
  table->cellAt(0, 0).setFormat(bar);
  QTextCursor barCursor = table->cellAt(0, 0).firstCursorPosition();
  builderCollapseBlock(barCursor);
  QTextTableCellFormat content;
  content.setLeftPadding(10);
  table->cellAt(0, 1).setFormat(content);
  cursor_ = table->cellAt(0, 1).firstCursorPosition();
  fresh_ = true;
  const qreal outer = indent_;
  const std::optional<MarkdownStyle::Colour> outerColour = colourOverride_;
  indent_ = 0;
  colourOverride_ = MarkdownStyle::Colour::secondary;
  appendChildren(node, false);
  indent_ = outer;
  colourOverride_ = outerColour;
  continueAfterTable(table);
}

void MarkdownDocumentBuilder::appendRule() {
  // A one-cell table, one point high, filled with the rule's colour.
  if (fresh_) builderCollapseBlock(cursor_);
  QTextTableFormat format = builderPlainTable(indent_, pendingGap_ + 8, 8);
  format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
  pendingGap_ = 0;
  QTextTable* table = cursor_.insertTable(1, 1, format);
  QTextTableCellFormat line;
  line.setBackground(theme_.tableBorder);
  table->cellAt(0, 0).setFormat(line);
  QTextCursor cell = table->cellAt(0, 0).firstCursorPosition();
  builderCollapseBlock(cell);
  continueAfterTable(table);
}
