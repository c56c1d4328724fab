#include "chat/render/MarkdownRenderCache.h"

#include "chat/render/ChatListBlocks.h"
#include "chat/render/MarkdownBlockLines.h"
#include "chat/render/MarkdownDocument.h"
#include "chat/render/MarkdownDocumentBuilder.h"
#include "chat/render/MarkdownPrepass.h"
#include "chat/render/MarkdownReply.h"
#include "chat/render/MarkdownSyntaxTree.h"
#include "chat/render/MarkdownTheme.h"
#include "platform/SharedInstance.h"

#include <QRegularExpression>

namespace {

// Block Markdown that the line renderer refuses (fences, tables) goes to the document
// renderer, after the pre-passes and, when it may hold a table, the table repair.
std::shared_ptr<const MarkdownSyntaxTree> markdownCacheParsedDocument(const QString& text) {
  return MarkdownSyntaxTree::parse(MarkdownReply::source(text, MarkdownReply::Prepass::everyText));
}

// A piece of a finished text that is drawn as the render cache draws a whole text.
void markdownCacheAppendPiece(MarkdownDocumentBuilder& builder, const QString& text) {
  if (MarkdownBlockLines::containsBlockMarkdown(text)) {
    if (std::optional<MarkdownAttributedText> lines =
            MarkdownBlockLines::selectableAttributed(text)) {
      MarkdownBlockLines::compactBlankLines(*lines);
      builder.appendAttributed(*lines);
    } else {
      builder.appendCommonMark(markdownCacheParsedDocument(text)->root());
    }
    return;
  }
  std::optional<MarkdownAttributedText> inlineText =
      MarkdownPrepass::inlineMarkdownAttributed(text);
  if (!inlineText) inlineText = MarkdownAttributedText(text);
  MarkdownBlockLines::compactBlankLines(*inlineText);
  builder.appendAttributed(*inlineText);
}

}  // namespace

MarkdownRenderCache::MarkdownRenderCache(qsizetype capacity, qsizetype characterBudget)
    : capacity_(capacity), characterBudget_(characterBudget) {}

qsizetype MarkdownRenderCache::weightOf(const QString& text, const MarkdownPrepared& prepared) {
  return prepared.content ? 2 * text.size() : text.size();
}

MarkdownRenderCache& MarkdownRenderCache::shared() {
  return SharedInstance<MarkdownRenderCache>::installed("MarkdownRenderCache");
}

std::optional<QList<ChatTextSegment>> MarkdownRenderCache::imageSegments(const QString& text) {
  if (!text.contains(u"![")) return std::nullopt;
  static const QRegularExpression pattern(
      QStringLiteral(R"(!\[[^\]]*\]\(\s*(https?://[^)\s]+?)\s*\))"));
  QList<QRegularExpressionMatch> matches;
  for (QRegularExpressionMatchIterator it = pattern.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    const qsizetype lineStart = text.lastIndexOf(u'\n', match.capturedStart()) + 1;
    qsizetype lineEnd = text.indexOf(u'\n', match.capturedStart());
    if (lineEnd < 0) lineEnd = text.size();
    const QStringView line = QStringView(text).sliced(lineStart, lineEnd - lineStart).trimmed();
    if (line.startsWith(u'|') && line.count(u'|') > 1) continue;
    matches.append(match);
  }
  if (matches.isEmpty()) return std::nullopt;
  QList<ChatTextSegment> segments;
  const auto addText = [&segments](QStringView piece) {
    if (piece.trimmed().isEmpty()) return;
    while (!piece.isEmpty() && (piece.front() == u'\n' || piece.front() == u'\r'))
      piece = piece.sliced(1);
    while (!piece.isEmpty() && (piece.back() == u'\n' || piece.back() == u'\r')) piece.chop(1);
    segments.append({ChatTextSegment::Kind::text, piece.toString(), int(segments.size())});
  };
  qsizetype cursor = 0;
  for (const QRegularExpressionMatch& match : matches) {
    addText(QStringView(text).sliced(cursor, match.capturedStart() - cursor));
    segments.append({ChatTextSegment::Kind::image, match.captured(1), int(segments.size())});
    cursor = match.capturedEnd();
  }
  addText(QStringView(text).sliced(cursor));
  return segments;
}

MarkdownPrepared MarkdownRenderCache::build(const QString& text, const MarkdownTheme& theme,
                                            CodeHighlighter& highlighter) {
  MarkdownPrepared prepared;
  prepared.document = MarkdownDocumentBuilder::makeDocument(theme);
  MarkdownDocumentBuilder builder(*prepared.document, theme, highlighter);

  if ((prepared.imageSegments = imageSegments(text))) {
    for (const ChatTextSegment& segment : *prepared.imageSegments) {
      if (segment.at > 0) builder.addGap(MarkdownDocumentBuilder::kSegmentGap);
      if (segment.kind == ChatTextSegment::Kind::text) {
        markdownCacheAppendPiece(builder, segment.text);
      } else {
        // The image itself is drawn by the row; the document keeps its place as a link.
        MarkdownAttributedText placeholder;
        placeholder.appendLink(QStringLiteral("\U0001F5BC 图片"), {}, segment.text);
        builder.appendAttributed(placeholder);
      }
    }
    return prepared;
  }

  if (MarkdownBlockLines::containsBlockMarkdown(text)) {
    prepared.hasBlock = true;
    if ((prepared.selectableAttributed = MarkdownBlockLines::selectableAttributed(text)))
      MarkdownBlockLines::compactBlankLines(*prepared.selectableAttributed);
    else
      prepared.content = markdownCacheParsedDocument(text);
  } else {
    prepared.inlineAttributed = MarkdownPrepass::inlineMarkdownAttributed(text);
    if (prepared.inlineAttributed)
      MarkdownBlockLines::compactBlankLines(*prepared.inlineAttributed);
    prepared.selectableAttributed = prepared.inlineAttributed;
  }

  // The finished text: lists are drawn as list blocks between the text around them.
  if (const std::optional<QList<ChatBlockSeg>> segments = ChatListBlocks::listBlockSegments(text)) {
    bool first = true;
    for (const ChatBlockSeg& segment : *segments) {
      if (!first) builder.addGap(MarkdownDocumentBuilder::kSegmentGap);
      first = false;
      if (segment.isList())
        builder.appendList(segment.list());
      else
        markdownCacheAppendPiece(builder, segment.text());
    }
  } else if (prepared.content) {
    builder.appendCommonMark(prepared.content->root());
  } else if (prepared.selectableAttributed) {
    builder.appendAttributed(*prepared.selectableAttributed);
  } else {
    builder.appendAttributed(MarkdownAttributedText(text));
  }
  return prepared;
}

MarkdownPrepared MarkdownRenderCache::prepared(const QString& text, const MarkdownTheme& theme) {
  Key key{text, theme.isDark, theme.text.rgba()};
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.constFind(key);
    if (it != entries_.cend()) return *it;
  }
  // Built outside the lock; when two callers build one text at once, the first stored wins.
  MarkdownPrepared built = build(text, theme, highlighter_);
  const qsizetype weight = weightOf(text, built);
  // Kept, it would push every other text out and stay long after its conversation was left.
  if (weight > characterBudget_) return built;
  std::lock_guard lock(mutex_);
  const auto it = entries_.constFind(key);
  if (it != entries_.cend()) return *it;
  while (!order_.isEmpty() &&
         (order_.size() >= capacity_ || heldCharacters_ + weight > characterBudget_)) {
    const Key oldest = order_.takeFirst();
    heldCharacters_ -= weightOf(oldest.text, entries_.take(oldest));
  }
  order_.append(key);
  heldCharacters_ += weight;
  entries_.insert(std::move(key), built);
  return built;
}

qsizetype MarkdownRenderCache::count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

bool MarkdownRenderCache::contains(const QString& text, const MarkdownTheme& theme) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(Key{text, theme.isDark, theme.text.rgba()});
}
