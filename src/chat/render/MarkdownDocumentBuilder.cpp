#include "chat/render/MarkdownDocumentBuilder.h"

#include "chat/render/ChatListBlocks.h"
#include "chat/render/CodeHighlighter.h"
#include "chat/render/MarkdownDocument.h"
#include "chat/render/MarkdownPrepass.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr qreal kMarkdownBuilderParagraphGap = 10;
constexpr qreal kMarkdownBuilderTightItemGap = 8;
constexpr qreal kMarkdownBuilderLooseItemGap = 17;
constexpr qreal kMarkdownBuilderListIndent = 16;
constexpr qreal kMarkdownBuilderCodeBlockMargin = 4;
constexpr qreal kMarkdownBuilderRuleMargin = 8;
constexpr qreal kMarkdownBuilderBodySize = 15;
constexpr quint8 kMarkdownBuilderBlankLineSize = 9;

bool markdownBuilderIs(cmark_node* node, const char* typeName) {
  return std::strcmp(cmark_node_get_type_string(node), typeName) == 0;
}

QString markdownBuilderLiteral(cmark_node* node) {
  const char* literal = cmark_node_get_literal(node);
  return literal ? QString::fromUtf8(literal) : QString();
}

}  // namespace

const QString MarkdownDocumentBuilder::copyCodeScheme = QStringLiteral("velto-code-copy");

std::shared_ptr<MarkdownDocument> MarkdownDocumentBuilder::makeDocument(
    const MarkdownTheme& theme) {
  return std::make_shared<MarkdownDocument>(MarkdownDocument::Colours{
      theme.codeFill, theme.codeBorder, theme.codeDivider, theme.tableBorder, theme.tableHeaderFill,
      theme.quoteBar, theme.tableBorder, theme.copied, theme.selection});
}

MarkdownDocumentBuilder::MarkdownDocumentBuilder(MarkdownDocument& document,
                                                 const MarkdownTheme& theme,
                                                 CodeHighlighter& highlighter)
    : document_(document), theme_(theme), highlighter_(highlighter) {}

QColor MarkdownDocumentBuilder::colourFor(MarkdownStyle::Colour colour) const {
  switch (colour) {
    case MarkdownStyle::Colour::text:
      return theme_.text;
    case MarkdownStyle::Colour::secondary:
    case MarkdownStyle::Colour::codeComment:
      return theme_.secondary;
    case MarkdownStyle::Colour::codeString:
      return theme_.codeString;
    case MarkdownStyle::Colour::codeNumber:
      return theme_.codeNumber;
    case MarkdownStyle::Colour::codeKeyword:
      return theme_.codeKeyword;
    case MarkdownStyle::Colour::listMarker:
      return theme_.listMarker;
  }
  return theme_.text;
}

QFont MarkdownDocumentBuilder::fontFor(MarkdownStyle style) const {
  QFont font = style.flags & MarkdownStyle::strong ? theme_.strong : theme_.body;
  if (style.flags & MarkdownStyle::code) {
    font = theme_.code;
    font.setPointSizeF(theme_.body.pointSizeF() * 0.9);
  }
  if (style.size > 0)
    font.setPointSizeF(theme_.body.pointSizeF() * style.size / kMarkdownBuilderBodySize);
  if (style.flags & MarkdownStyle::emphasis) font.setItalic(true);
  if (style.flags & MarkdownStyle::strike) font.setStrikeOut(true);
  return font;
}

int MarkdownDocumentBuilder::fontIndexFor(MarkdownStyle style) {
  return document_.fontIndex(fontFor(style));
}

const MarkdownSpan& MarkdownDocumentBuilder::spanFor(MarkdownStyle style) {
  const quint32 key = style.key();
  const auto it = spans_.constFind(key);
  if (it != spans_.cend()) return *it;
  // A style with no font of its own keeps the paragraph's font (the body's, a heading's or the
  // code's), and its text colour keeps the paragraph's colour (a quote's is secondary).
  MarkdownSpan span;
  if (style.flags != 0 || style.size != 0) span.font = fontIndexFor(style);
  if (style.colour != MarkdownStyle::Colour::text) span.colour = colourFor(style.colour);
  if (style.flags & MarkdownStyle::code) span.background = theme_.codeFill;
  return *spans_.insert(key, span);
}

MarkdownParagraph& MarkdownDocumentBuilder::newParagraph() {
  MarkdownParagraph& p = document_.paragraphs.emplace_back();
  p.font = fontIndexFor({});
  p.colour = colourFor(colourOverride_.value_or(MarkdownStyle::Colour::text));
  return p;
}

MarkdownBlock& MarkdownDocumentBuilder::newBlock(MarkdownBlock::Kind kind, qreal margin,
                                                 qreal gapAfter) {
  MarkdownBlock& block = document_.blocks.emplace_back();
  block.kind = kind;
  block.gapBefore = pendingGap_ + margin;
  block.left = indent_;
  block.quoteDepth = quoteDepth_;
  block.quoteLeft = quoteLeft_;
  block.first = int(document_.paragraphs.size());
  pendingGap_ = gapAfter;
  return block;
}

MarkdownParagraph& MarkdownDocumentBuilder::newParagraphBlock() {
  newBlock(MarkdownBlock::Kind::paragraph, 0, 0);
  return newParagraph();
}

void MarkdownDocumentBuilder::fill(MarkdownParagraph& p, const MarkdownAttributedText& text,
                                   qsizetype from, qsizetype to, bool lineSeparators) {
  const qsizetype offset = p.text.size() - from;
  const qsizetype start = p.text.size();
  p.text.append(QStringView(text.text()).sliced(from, to - from));
  if (lineSeparators) {
    QChar* data = p.text.data();
    for (qsizetype i = start; i < p.text.size(); ++i)
      if (data[i] == u'\n') data[i] = QChar::LineSeparator;
  }
  const QList<MarkdownStyleRun>& runs = text.runs();
  const QList<MarkdownLink>& links = text.links();
  auto run = std::lower_bound(
      runs.cbegin(), runs.cend(), from,
      [](const MarkdownStyleRun& r, qsizetype at) { return r.start + r.length <= at; });
  auto link = std::lower_bound(
      links.cbegin(), links.cend(), from,
      [](const MarkdownLink& l, qsizetype at) { return l.start + l.length <= at; });
  // A style over the whole paragraph becomes its base font and colour.
  if (start == 0 && run != runs.cend() && run->start <= from && run->start + run->length >= to &&
      to > from) {
    const MarkdownStyle style = run->style;
    p.font = fontIndexFor(style);
    if (style.colour != MarkdownStyle::Colour::text) p.colour = colourFor(style.colour);
    if (!(style.flags & MarkdownStyle::code)) run = runs.cend();
  }
  // Sweep the runs and links together: each stretch with a style or a link is one span.
  qsizetype at = from;
  while (at < to) {
    while (run != runs.cend() && run->start + run->length <= at) ++run;
    while (link != links.cend() && link->start + link->length <= at) ++link;
    const bool inRun = run != runs.cend() && run->start <= at;
    const bool inLink = link != links.cend() && link->start <= at;
    qsizetype stop = to;
    if (run != runs.cend()) stop = qMin(stop, inRun ? run->start + run->length : run->start);
    if (link != links.cend()) stop = qMin(stop, inLink ? link->start + link->length : link->start);
    if (inRun || inLink) {
      MarkdownSpan span = inRun ? spanFor(run->style) : MarkdownSpan();
      span.start = int(at + offset);
      span.length = int(stop - at);
      if (inLink) {
        span.link = int(document_.links.size());
        document_.links.append(link->url);
        span.colour = theme_.link;
      }
      p.spans.append(span);
    }
    at = stop;
  }
}

void MarkdownDocumentBuilder::appendAttributed(const MarkdownAttributedText& text, qsizetype from,
                                               qsizetype to) {
  const QString& s = text.text();
  qsizetype start = from;
  while (true) {
    qsizetype end = s.indexOf(u'\n', start);
    const bool last = end < 0;
    if (last) end = s.size();
    MarkdownParagraph& p = newParagraphBlock();
    // A blank line whose line feed was compacted is one line of that line feed's font.
    if (start == end && !last && text.styleAt(end).size == kMarkdownBuilderBlankLineSize)
      p.font = fontIndexFor(text.styleAt(end));
    if (end > start) fill(p, text, start, end, false);
    if (last) break;
    start = end + 1;
    if (to >= 0 && start >= to) break;
  }
}

void MarkdownDocumentBuilder::appendMarkerItem(const QString& marker, int column, qreal left,
                                               const MarkdownAttributedText& body) {
  MarkdownParagraph& p = newParagraphBlock();
  p.left = left + column;
  p.firstLineIndent = -column;
  p.tabStop = column;
  p.text = marker + u'\t';
  MarkdownSpan markerSpan;
  markerSpan.length = int(p.text.size());
  markerSpan.colour = theme_.listMarker;
  p.spans.append(markerSpan);
  fill(p, body, 0, body.size(), true);
}

void MarkdownDocumentBuilder::appendList(const ChatListModel& list) {
  const int column = ChatListBlocks::listMarkerColumnWidth(list.items, kMarkdownBuilderBodySize);
  bool first = true;
  for (const ChatListModel::Item& item : list.items) {
    if (!first) addGap(list.loose ? kMarkdownBuilderLooseItemGap : kMarkdownBuilderTightItemGap);
    first = false;
    MarkdownAttributedText body = MarkdownPrepass::inlineMarkdownAttributed(item.body).value_or(
        MarkdownAttributedText(item.body));
    if (const std::optional<QString> phrase = ChatListBlocks::leadingEmphasisPhrase(item.body);
        phrase && body.text().startsWith(*phrase))
      body.restyle(0, phrase->size(), [](MarkdownStyle& s) { s.flags |= MarkdownStyle::strong; });
    appendMarkerItem(item.marker, column, kMarkdownBuilderListIndent * item.depth, body);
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
      add(markdownBuilderLiteral(node), style);
      return;
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
      add(QStringLiteral("\n"), style);
      return;
    case CMARK_NODE_CODE: {
      MarkdownStyle code = style;
      code.flags |= MarkdownStyle::code;
      add(markdownBuilderLiteral(node), code);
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
    case CMARK_NODE_IMAGE:
      // A table cell shows its images, not their descriptions.
      if (cellImages_) {
        const char* url = cmark_node_get_url(node);
        cellImages_->append(url ? QString::fromUtf8(url) : QString());
        return;
      }
      [[fallthrough]];
    case CMARK_NODE_LINK: {
      const char* url = cmark_node_get_url(node);
      children(style, url ? QString::fromUtf8(url) : link);
      return;
    }
    default:
      if (markdownBuilderIs(node, "strikethrough")) style.flags |= MarkdownStyle::strike;
      children(style, link);
      return;
  }
}

void MarkdownDocumentBuilder::appendCommonMark(cmark_node* root) {
  if (root) appendChildren(root, false);
}

void MarkdownDocumentBuilder::appendChildren(cmark_node* node, bool tight) {
  bool first = true;
  for (cmark_node* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
    if (!first) addGap(tight ? 2 : kMarkdownBuilderParagraphGap);
    first = false;
    appendBlock(child, tight);
  }
}

void MarkdownDocumentBuilder::appendBlock(cmark_node* node, bool tight) {
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_PARAGRAPH: {
      MarkdownAttributedText text = inlineOf(node);
      MarkdownPrepass::trimLinksAtCJKPunctuation(text);
      fill(newParagraphBlock(), text, 0, text.size(), true);
      return;
    }
    case CMARK_NODE_HEADING: {
      const int level = cmark_node_get_heading_level(node);
      MarkdownStyle heading;
      heading.flags = MarkdownStyle::strong;
      heading.size = level == 1 ? 19 : level == 2 ? 17 : 15;
      addGap(level <= 2 ? 14 : 12);
      const MarkdownAttributedText text = inlineOf(node, heading);
      MarkdownParagraph& p = newParagraphBlock();
      p.font = fontIndexFor(heading);
      fill(p, text, 0, text.size(), true);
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
      QString html = markdownBuilderLiteral(node);
      while (html.endsWith(u'\n')) html.chop(1);
      fill(newParagraphBlock(), MarkdownAttributedText(html), 0, html.size(), true);
      return;
    }
    default:
      if (markdownBuilderIs(node, "table"))
        appendTable(node);
      else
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
    if (markdownBuilderIs(item, "tasklist"))
      marker = cmark_gfm_extensions_get_tasklist_item_checked(item) ? QStringLiteral("\u2611")
                                                                    : QStringLiteral("\u2610");
    else
      marker = ordered ? QString::number(number++) + u'.' : QStringLiteral("\u2022");
    markers.append({0, marker, QString()});
  }
  const int column = ChatListBlocks::listMarkerColumnWidth(markers, kMarkdownBuilderBodySize);
  const qreal outer = indent_;
  qsizetype index = 0;
  for (cmark_node* item = cmark_node_first_child(list); item; item = cmark_node_next(item)) {
    if (index > 0) addGap(tight ? kMarkdownBuilderTightItemGap : kMarkdownBuilderLooseItemGap);
    cmark_node* child = cmark_node_first_child(item);
    MarkdownAttributedText body;
    if (child && cmark_node_get_type(child) == CMARK_NODE_PARAGRAPH) {
      body = inlineOf(child);
      child = cmark_node_next(child);
    }
    indent_ = outer;
    appendMarkerItem(markers[index++].marker, column, 0, body);
    indent_ = outer + column;
    for (; child; child = cmark_node_next(child)) {
      addGap(tight ? 2 : kMarkdownBuilderParagraphGap);
      appendBlock(child, tight);
    }
    indent_ = outer;
  }
}

void MarkdownDocumentBuilder::appendCodeBlock(cmark_node* node) {
  QString code = markdownBuilderLiteral(node);
  if (code.endsWith(u'\n')) code.chop(1);
  const QString info = QString::fromUtf8(cmark_node_get_fence_info(node)).trimmed();
  const std::optional<QString> language =
      info.isEmpty() ? std::nullopt : std::optional<QString>(info.section(u' ', 0, 0));
  const qsizetype index = document_.codeBlocks.size();
  document_.codeBlocks.append(code);

  newBlock(MarkdownBlock::Kind::code, kMarkdownBuilderCodeBlockMargin,
           kMarkdownBuilderCodeBlockMargin);

  const int headerFont = document_.fontIndex(theme_.codeHeader);
  MarkdownParagraph& label = newParagraph();
  label.font = headerFont;
  label.colour = theme_.secondary;
  label.wrap = false;
  label.selectable = false;
  label.text = CodeHighlighter::languageLabel(language);
  MarkdownParagraph& copy = newParagraph();
  copy.font = headerFont;
  copy.colour = theme_.secondary;
  copy.wrap = false;
  copy.selectable = false;
  copy.alignment = Qt::AlignRight;
  copy.text = QStringLiteral("复制");
  MarkdownSpan copyLink;
  copyLink.length = int(copy.text.size());
  copyLink.link = int(document_.links.size());
  document_.links.append(copyCodeScheme + u':' + QString::number(index));
  copy.spans.append(copyLink);

  MarkdownParagraph& text = newParagraph();
  text.font = document_.fontIndex(theme_.code);
  text.colour = theme_.text;
  text.wrap = false;
  const MarkdownAttributedText coloured = highlighter_.highlighted(code, language);
  text.text = coloured.text();
  text.text.replace(u'\n', QChar::LineSeparator);
  // The code keeps the code font; a role gives only its colour.
  for (const MarkdownStyleRun& run : coloured.runs()) {
    MarkdownSpan span;
    span.start = int(run.start);
    span.length = int(run.length);
    span.colour = colourFor(run.style.colour);
    text.spans.append(span);
  }
}

void MarkdownDocumentBuilder::appendTable(cmark_node* node) {
  const int columns = cmark_gfm_extensions_get_table_columns(node);
  int rows = 0;
  for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) ++rows;
  if (rows == 0 || columns == 0) return;
  const uint8_t* alignments = cmark_gfm_extensions_get_table_alignments(node);

  MarkdownBlock& block = newBlock(MarkdownBlock::Kind::table, 2, 6);
  block.rows = rows;
  block.columns = columns;
  for (int c = 0; c < columns; ++c) {
    const char align = alignments ? char(alignments[c]) : 0;
    block.alignments.append(align == 'c'   ? Qt::AlignHCenter
                            : align == 'r' ? Qt::AlignRight
                                           : Qt::AlignLeft);
  }
  const QList<Qt::Alignment> cellAlignments = block.alignments;

  for (cmark_node* row = cmark_node_first_child(node); row; row = cmark_node_next(row)) {
    MarkdownStyle style;
    if (cmark_gfm_extensions_get_table_row_is_header(row)) style.flags |= MarkdownStyle::strong;
    int c = 0;
    for (cmark_node* cell = cmark_node_first_child(row); cell && c < columns;
         cell = cmark_node_next(cell), ++c) {
      MarkdownParagraph& p = newParagraph();
      p.alignment = cellAlignments[c];
      QStringList images;
      cellImages_ = &images;
      const MarkdownAttributedText text = inlineOf(cell, style);
      cellImages_ = nullptr;
      fill(p, text, 0, text.size(), true);
      p.images = int(images.size());
      for (qsizetype i = 0; i < images.size(); ++i)
        document_.cellImages.push_back(
            {.paragraph = int(document_.paragraphs.size()) - 1, .slot = int(i), .url = images[i]});
    }
    for (; c < columns; ++c) newParagraph().alignment = cellAlignments[c];
  }
}

void MarkdownDocumentBuilder::appendQuote(cmark_node* node) {
  const qreal outerIndent = indent_;
  const std::optional<MarkdownStyle::Colour> outerColour = colourOverride_;
  if (quoteDepth_ == 0) quoteLeft_ = indent_;
  ++quoteDepth_;
  indent_ += MarkdownDocument::kQuoteIndent;
  colourOverride_ = MarkdownStyle::Colour::secondary;
  appendChildren(node, false);
  --quoteDepth_;
  indent_ = outerIndent;
  colourOverride_ = outerColour;
}

void MarkdownDocumentBuilder::appendRule() {
  newBlock(MarkdownBlock::Kind::rule, kMarkdownBuilderRuleMargin, kMarkdownBuilderRuleMargin);
}
