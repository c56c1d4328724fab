#include "chat/ui/AIBlockText.h"

#include "chat/render/ChatMarkdownView.h"
#include "chat/render/CodeHighlighter.h"
#include "chat/render/MarkdownDocument.h"
#include "chat/render/MarkdownDocumentBuilder.h"
#include "chat/render/MarkdownPrepared.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/render/MarkdownStreamDocument.h"
#include "chat/render/MarkdownTheme.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/LongMessageFold.h"
#include "chat/ui/LongMessageFoldViews.h"
#include "chat/ui/StreamFrameClock.h"
#include "platform/SystemAppearance.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/KitText.h"
#include "ui/ThemeManager.h"

#include <QLabel>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace {

QLabel* blockTextLabel(const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(appFont(15));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  kitSetTextColour(label, color);
  return label;
}

// Colours the newest characters of the unfinished line, which fade in, on its one paragraph.
void fadeTail(MarkdownParagraph& paragraph, const QColor& colour, bool reduceMotion) {
  const QString& tail = paragraph.text;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, tail);
  finder.toEnd();
  QList<qsizetype> starts;
  while (starts.size() < StreamingTextReveal::fadeCharacters && finder.toPreviousBoundary() != -1)
    starts.prepend(finder.position());
  const QList<qreal> opacities = StreamingTextReveal::tailOpacities(starts.size(), reduceMotion);
  paragraph.colour = colour;
  paragraph.spans.clear();
  for (qsizetype i = 0; i < starts.size(); ++i) {
    if (opacities[i] >= 1) continue;
    MarkdownSpan span;
    span.start = int(starts[i]);
    span.length = int((i + 1 < starts.size() ? starts[i + 1] : tail.size()) - starts[i]);
    span.colour = colour;
    span.colour.setAlpha(qRound(255 * opacities[i] * colour.alphaF()));
    paragraph.spans.append(span);
  }
}

}  // namespace

AIBlockText::AIBlockText(const QString& text, bool isStreaming, const QColor& textColor,
                         const ChatRowContext& context, QWidget* parent)
    : QWidget(parent),
      text_(text),
      isStreaming_(isStreaming),
      textColor_(textColor),
      context_(context) {
  // Only the views inside paint: growing by a line repaints the line, not the whole text.
  setAttribute(Qt::WA_StaticContents);
  // A list with no reader to open shows long texts whole, as its fold would lead nowhere.
  if (context_.openLongTextReader)
    preview_ = LongMessageFold::foldedPreview(text_, LongMessageFold::assistantLimits);
  auto* layout = kitColumn(this, {2, 4, 0, 4}, 8);
  // A grown text makes the block taller at once: laid out inside its old height, the block would
  // squeeze its finished lines for one pass and draw them twice in that frame.
  layout->setSizeConstraint(QLayout::SetMinimumSize);
  placeholder_ = blockTextLabel(textColor_, this);
  placeholder_->setText(QStringLiteral("…"));
  stableView_ = new ChatMarkdownView(this);
  degradedView_ = new ChatMarkdownView(this);
  degradedView_->setObjectName(QStringLiteral("streaming-blocks"));
  finalView_ = new ChatMarkdownView(this);
  finalView_->setObjectName(QStringLiteral("finished-text"));
  finalView_->setCellImageMaker(context_.makeTableCellImage);
  for (ChatMarkdownView* view : {stableView_, degradedView_, finalView_})
    connect(view, &ChatMarkdownView::routeRequested, this,
            [this](const QUrl& link) { context_.neighbours->links->routeLink(link); });
  for (QWidget* view : {static_cast<QWidget*>(placeholder_), static_cast<QWidget*>(stableView_),
                        static_cast<QWidget*>(degradedView_), static_cast<QWidget*>(finalView_)})
    layout->addWidget(view);
  connect(&context_.theme, &ThemeManager::themeChanged, this, [this] {
    renderedStableEnd_ = -1;
    stableDocument_.reset();
    tailBuilder_.reset();
    tailDocument_.reset();
    tailShown_.clear();
    finalShown_.clear();
    degradedRendered_.clear();
    delete folded_;
    folded_ = nullptr;
    refresh();
  });
  restart();
}

AIBlockText::~AIBlockText() = default;

bool AIBlockText::isLongText(const QString& text) {
  return LongMessageFold::isLongText(text, longTextCharacters, longTextLines);
}

void AIBlockText::setInputs(const QString& text, bool isStreaming) {
  if (text != text_ && context_.openLongTextReader)
    preview_ = LongMessageFold::foldedPreview(text, LongMessageFold::assistantLimits);
  text_ = text;
  isStreaming_ = isStreaming;
  restart();
}

void AIBlockText::setTextColor(const QColor& color) {
  if (color == textColor_) return;
  textColor_ = color;
  tailShown_.clear();
  renderedStableEnd_ = -1;
  stableDocument_.reset();
  tailBuilder_.reset();
  tailDocument_.reset();
  finalShown_.clear();
  degradedRendered_.clear();
  kitSetTextColour(placeholder_, color);
  refresh();
}

void AIBlockText::restart() {
  // The reveal is keyed by the text's length while streaming and by -1 once finished; the
  // same key keeps the running reveal.
  const qsizetype key = isStreaming_ ? reveal_.cut(text_) : -1;
  if (key == key_) {
    refresh();
    return;
  }
  key_ = key;
  const bool hidden = reveal_.start(text_, isStreaming_, isLongText(text_));
  // A running reveal shows the longer text from its next tick on; drawing it now would add a
  // frame of its own between two ticks.
  if (hidden && revealing_) return;
  setRevealing(hidden && revealTick());
  refresh();
}

void AIBlockText::setRevealing(bool revealing) {
  if (revealing == revealing_) return;
  revealing_ = revealing;
  StreamFrameClock& clock = StreamFrameClock::common();
  if (revealing) {
    connect(&clock, &StreamFrameClock::tick, this, [this] {
      // The least height set by the last layout pass would hold the block at its old height when
      // the list measures it as the tick settles; the block's layout sets it again.
      setMinimumHeight(0);
      if (!revealTick()) setRevealing(false);
    });
    clock.join(this);
  } else {
    disconnect(&clock, &StreamFrameClock::tick, this, nullptr);
    clock.leave(this);
  }
}

bool AIBlockText::revealTick() {
  const bool more = reveal_.tick();
  refresh();
  StreamFrameClock::sizeChanged(this);
  return more;
}

bool AIBlockText::isRevealing() const {
  return revealing_;
}

AIBlockText::Content AIBlockText::content() const {
  if (preview_) return Content::folded;
  if (!isStreaming_ || isLongText(text_)) return Content::finished;
  return reveal_.revealed() == 0 ? Content::placeholder : Content::streaming;
}

QString AIBlockText::stableShown() const {
  return reveal_.degraded() ? reveal_.degradedStableText() : reveal_.stableText().text();
}

QString AIBlockText::tailShown() const {
  return reveal_.tailText();
}

void AIBlockText::refresh() {
  const Content shown = content();
  placeholder_->setVisible(shown == Content::placeholder);
  finalView_->setVisible(shown == Content::finished);
  if (shown != Content::finished && segmentsView_) {
    delete segmentsView_;
    segmentsView_ = nullptr;
    finalShown_.clear();
  }
  if (shown == Content::folded) {
    stableView_->hide();
    degradedView_->hide();
    if (tailView_) tailView_->hide();
    showFolded();
    return;
  }
  if (folded_) {
    delete folded_;
    folded_ = nullptr;
  }
  if (shown == Content::finished) {
    stableView_->hide();
    degradedView_->hide();
    if (tailView_) tailView_->hide();
    if (finalShown_ != text_ || finalShown_.isNull()) {
      finalShown_ = text_;
      MarkdownPrepared prepared = context_.renderCache.prepared(text_, markdownTheme());
      delete segmentsView_;
      segmentsView_ = nullptr;
      if (prepared.imageSegments && context_.makeMarkdownImage)
        showSegments(prepared);
      else
        finalView_->setPrepared(std::move(prepared));
    }
    finalView_->setVisible(!segmentsView_);
    return;
  }
  if (shown == Content::placeholder) {
    stableView_->hide();
    degradedView_->hide();
    if (tailView_) tailView_->hide();
    return;
  }
  const bool degraded = reveal_.degraded();
  stableView_->setVisible(!degraded && !reveal_.stableText().isEmpty());
  degradedView_->setVisible(degraded && !reveal_.degradedStableText().isEmpty());
  // Also in the step that degrades (a table's delimiter row arriving in the tail as its header
  // line finishes): the finished lines' document stays that of every finished line.
  if (renderedStableEnd_ != reveal_.stableEnd() && !reveal_.stableText().isEmpty()) {
    // Only the finished lines go into this document; each is rendered and laid out once.
    renderedStableEnd_ = reveal_.stableEnd();
    if (!stableDocument_)
      stableDocument_ = std::make_unique<MarkdownStreamDocument>(
          markdownTheme(), context_.renderCache.highlighter());
    stableDocument_->update(reveal_.stableText());
    if (stableView_->prepared().document == stableDocument_->document()) {
      stableView_->documentGrew(stableDocument_->changedFrom());
    } else {
      MarkdownPrepared prepared;
      prepared.document = stableDocument_->document();
      stableView_->setPrepared(std::move(prepared));
    }
  }
  if (degraded && reveal_.degradedStableText() != degradedRendered_) {
    // The same rendering as the finished text's, tables repaired and an open fence drawn as a
    // code block up to its last finished line; kept out of the cache, which holds finished texts.
    degradedRendered_ = reveal_.degradedStableText();
    QString finished = degradedRendered_;
    if (finished.endsWith(u'\n')) finished.chop(1);
    degradedView_->setPrepared(
        MarkdownRenderCache::build(finished, markdownTheme(), context_.renderCache.highlighter()));
  }
  showTail();
}

void AIBlockText::showTail() {
  // Made when a text first streams, so the many finished replies of a long session go without.
  if (!tailView_) {
    tailView_ = new ChatMarkdownView(this);
    tailView_->setObjectName(QStringLiteral("streaming-tail"));
    connect(tailView_, &ChatMarkdownView::routeRequested, this,
            [this](const QUrl& link) { context_.neighbours->links->routeLink(link); });
    static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->indexOf(finalView_), tailView_);
  }
  // Shown, empty between two lines, for as long as the text streams: hiding and showing it at
  // every finished line would make the list repaint the screen instead of moving what is drawn.
  tailView_->show();
  const QString& tail = reveal_.tailText();
  if (tailDocument_ && tail == tailShown_) return;
  tailShown_ = tail;
  // The unfinished line is one plain paragraph in the finished lines' font, written anew at each
  // tick: laid out from advances measured once per character, shaped only when drawn.
  if (!tailDocument_) {
    const MarkdownTheme& theme = markdownTheme();
    tailDocument_ = MarkdownDocumentBuilder::makeDocument(theme);
    tailBuilder_ = std::make_unique<MarkdownDocumentBuilder>(*tailDocument_, theme,
                                                             context_.renderCache.highlighter());
  }
  // What stays as drawn: the characters before both the ones that faded in the last frame and
  // the ones fading now, as far as the text is the same.
  std::vector<MarkdownLine> linesBefore;
  qsizetype kept = 0;
  if (!tailDocument_->paragraphs.empty()) {
    const MarkdownParagraph& before = tailDocument_->paragraphs.back();
    linesBefore = before.lines;
    kept = before.spans.isEmpty() ? before.text.size() : before.spans.first().start;
    // A new text colour changes every character.
    if (before.colour != textColor_) kept = 0;
    qsizetype same = 0;
    while (same < kept && same < tail.size() && before.text[same] == tail[same]) ++same;
    kept = same;
  }
  tailDocument_->truncate(MarkdownDocument::Mark{});
  if (!tail.isEmpty()) {
    tailBuilder_->appendAttributed(MarkdownAttributedText(tail));
    MarkdownParagraph& now = tailDocument_->paragraphs.back();
    fadeTail(now, textColor_, context_.appearance.reduceMotion());
    if (!now.spans.isEmpty()) kept = qMin(kept, qsizetype(now.spans.first().start));
  }
  if (tailView_->prepared().document == tailDocument_) {
    if (tail.isEmpty())
      tailView_->documentGrew(0);
    else
      tailView_->paragraphRewritten(0, int(kept), linesBefore);
  } else {
    MarkdownPrepared prepared;
    prepared.document = tailDocument_;
    tailView_->setPrepared(std::move(prepared));
  }
}

const MarkdownTheme& AIBlockText::markdownTheme() {
  const MarkdownTheme& base = MarkdownTheme::forDarkMode(context_.theme.isDarkMode());
  if (!textColor_.isValid() || textColor_ == base.text) return base;
  if (!tinted_ || tinted_->isDark != base.isDark || tinted_->text != textColor_) {
    tinted_ = base;
    tinted_->text = textColor_;
  }
  return *tinted_;
}

void AIBlockText::showSegments(const MarkdownPrepared& prepared) {
  const MarkdownTheme& theme = markdownTheme();
  segmentsView_ = new QWidget(this);
  auto* stack = kitColumn(segmentsView_, {}, 8);
  for (const ChatTextSegment& segment : *prepared.imageSegments) {
    if (segment.kind == ChatTextSegment::Kind::image) {
      stack->addWidget(context_.makeMarkdownImage(segment.text, markdownImageEdge, segmentsView_),
                       0, Qt::AlignLeft);
      continue;
    }
    auto* text = new ChatMarkdownView(segmentsView_);
    text->setCellImageMaker(context_.makeTableCellImage);
    text->setPrepared(context_.renderCache.prepared(segment.text, theme));
    connect(text, &ChatMarkdownView::routeRequested, this,
            [this](const QUrl& link) { context_.neighbours->links->routeLink(link); });
    stack->addWidget(text);
  }
  layout()->addWidget(segmentsView_);
}

void AIBlockText::showFolded() {
  if (folded_ && foldedText_ == text_ && foldedStreaming_ == isStreaming_) return;
  if (folded_ && foldedStreaming_ == isStreaming_ && folded_->preview() == *preview_) {
    // A streaming reply grows behind its fold: the preview on screen stays, only the count and
    // the links' text follow, so a chunk costs no new Markdown layout.
    foldedText_ = text_;
    folded_->setText(text_);
    return;
  }
  delete folded_;
  foldedText_ = text_;
  foldedStreaming_ = isStreaming_;
  folded_ =
      new ChatAssistantFoldedText(text_, *preview_, isStreaming_, textColor_, context_.renderCache,
                                  context_.theme, context_.openLongTextReader, this);
  folded_->setImageMakers(context_.makeMarkdownImage, context_.makeTableCellImage);
  connect(folded_, &ChatAssistantFoldedText::routeRequested, this,
          [this](const QUrl& link) { context_.neighbours->links->routeLink(link); });
  layout()->addWidget(folded_);
}
