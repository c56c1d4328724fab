#include "chat/render/ChatMarkdownView.h"

#include "core/AppLogger.h"
#include "ui/PaintedTextAccessible.h"

#include "chat/render/MarkdownDocument.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

ChatMarkdownView::ChatMarkdownView(QWidget* parent) : QWidget(parent) {
  // The view paints its text, so assistive technology gets it from here, as from a label.
  readPaintedTextAsStaticText<ChatMarkdownView, &ChatMarkdownView::plainText>();
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  // The text hangs from the top left: a view that grows repaints only its new part (a new
  // width rewraps every line and repaints all, below).
  setAttribute(Qt::WA_StaticContents);
  // Never squeezed below its text's height: a row that grows while its parent has not caught up
  // yet pushes what follows down for that pass instead of clipping and repainting this text.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  openExternalURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

void ChatMarkdownView::setPrepared(MarkdownPrepared prepared) {
  prepared_ = std::move(prepared);
  adoptDocument();
  update();
}

void ChatMarkdownView::documentGrew(size_t firstChanged) {
  if (!prepared_.document) return;
  const bool selected = state_.selectionStart != state_.selectionEnd;
  adoptDocument();
  const std::vector<MarkdownBlock>& blocks = prepared_.document->blocks;
  // The kept blocks are drawn as they were; the changed ones start below the last kept one.
  const size_t kept = selected ? 0 : qMin(firstChanged, blocks.size());
  const int top = kept == 0 ? 0 : int(std::floor(blocks[kept - 1].rect.bottom()));
  update(QRect(0, top, width(), qMax(height(), heightForWidth(width())) - top));
}

void ChatMarkdownView::paragraphRewritten(int index, int kept,
                                          const std::vector<MarkdownLine>& linesBefore) {
  if (!prepared_.document) return;
  const bool selected = state_.selectionStart != state_.selectionEnd;
  adoptDocument();
  const int bottom = qMax(height(), heightForWidth(width()));
  const std::vector<MarkdownParagraph>& paragraphs = prepared_.document->paragraphs;
  if (selected || index < 0 || size_t(index) >= paragraphs.size() || linesBefore.empty()) {
    update();
    return;
  }
  const MarkdownParagraph& p = paragraphs[size_t(index)];
  // The first line that moved or holds a changed character, and the character it changes from:
  // the earlier of the first changed one and where the line ended before (a word that moved to
  // the next line leaves from there).
  size_t line = 0;
  int from = kept;
  for (; line < p.lines.size(); ++line) {
    const MarkdownLine& now = p.lines[line];
    const int end = now.start + now.length;
    if (line >= linesBefore.size()) {
      from = now.start;
      break;
    }
    const MarkdownLine& was = linesBefore[line];
    if (was.start != now.start || was.x != now.x || was.y != now.y || was.height != now.height) {
      from = now.start;
      break;
    }
    if (kept < end || was.length != now.length) {
      from = qMin(kept, qMin(end, was.start + was.length));
      break;
    }
  }
  QRegion dirty;
  qreal top = p.position.y();
  if (line < p.lines.size()) {
    const MarkdownLine& changed = p.lines[line];
    top += changed.y;
    qreal left = p.position.x() + changed.x;
    for (int i = changed.start; i < from; ++i) left += p.advances[size_t(i)];
    // A quarter of the line's height of slack for a glyph reaching left of its advance.
    const int x = qMax(0, int(std::floor(left - changed.height / 4)));
    const int y = int(std::floor(top));
    top += changed.height;
    dirty += QRect(x, y, width() - x, int(std::ceil(top)) - y);
  } else if (!p.lines.empty()) {
    top += p.lines.back().y + p.lines.back().height;
  }
  // Below: lines that were there before, and whatever follows the paragraph.
  const int below = int(std::floor(top));
  if (bottom > below) dirty += QRect(0, below, width(), bottom - below);
  update(dirty);
}

void ChatMarkdownView::adoptDocument() {
  state_.selectionStart = state_.selectionEnd = {};
  state_.codeScroll.clear();
  qDeleteAll(codeBars_);
  codeBars_.clear();
  placeCodeScrollBars();
  makeCellImages();
  updateGeometry();
}

void ChatMarkdownView::setCellImageMaker(CellImageMaker maker) {
  makeCellImage_ = std::move(maker);
  makeCellImages();
}

void ChatMarkdownView::makeCellImages() {
  qDeleteAll(cellImages_);
  cellImages_.clear();
  if (!prepared_.document || !makeCellImage_) return;
  for (const MarkdownCellImage& image : prepared_.document->cellImages) {
    QWidget* view = makeCellImage_(image.url, this);
    if (view) view->show();
    cellImages_.append(view);
  }
  placeCellImages();
}

void ChatMarkdownView::placeCellImages() {
  if (cellImages_.isEmpty()) return;
  layOut(width());
  const std::vector<MarkdownCellImage>& images = prepared_.document->cellImages;
  for (qsizetype i = 0; i < cellImages_.size() && i < qsizetype(images.size()); ++i)
    if (cellImages_[i]) cellImages_[i]->setGeometry(images[size_t(i)].rect.toAlignedRect());
}

int ChatMarkdownView::naturalWidth() const {
  if (!prepared_.document) return 0;
  return int(std::ceil(prepared_.document->naturalWidth()));
}

void ChatMarkdownView::placeCodeScrollBars() {
  if (!prepared_.document) return;
  layOut(width());
  int code = 0;
  for (const MarkdownBlock& block : prepared_.document->blocks) {
    if (block.kind != MarkdownBlock::Kind::code) continue;
    const int index = code++;
    if (codeBars_.size() <= index) codeBars_.resize(index + 1, nullptr);
    if (state_.codeScroll.size() <= index) state_.codeScroll.resize(index + 1, 0);
    QScrollBar*& bar = codeBars_[index];
    if (block.scrollRange <= 0) {
      if (bar) bar->hide();
      state_.codeScroll[index] = 0;
      continue;
    }
    if (!bar) {
      bar = new QScrollBar(Qt::Horizontal, this);
      bar->setCursor(Qt::ArrowCursor);
      // The kit's style draws the thin handle on a clear track; the block sets its height.
      connect(bar, &QScrollBar::valueChanged, this, [this, index](int value) {
        state_.codeScroll[index] = value;
        update();
      });
    }
    bar->setRange(0, int(std::ceil(block.scrollRange)));
    bar->setPageStep(int(block.scrollBar.width()));
    bar->setSingleStep(20);
    bar->setGeometry(block.scrollBar.toAlignedRect());
    bar->show();
  }
}

void ChatMarkdownView::wheelEvent(QWheelEvent* event) {
  // Only a sideways turn over a scrolling code block is the block's; the rest goes to the list.
  const QPoint pixels = event->pixelDelta();
  const QPoint angle = event->angleDelta();
  const int sideways = !pixels.isNull() ? pixels.x() : angle.x() / 3;
  if (prepared_.document && sideways != 0 && std::abs(angle.x()) > std::abs(angle.y())) {
    int code = 0;
    for (const MarkdownBlock& block : prepared_.document->blocks) {
      if (block.kind != MarkdownBlock::Kind::code) continue;
      QScrollBar* bar = codeBars_.value(code++);
      if (!bar || !bar->isVisible() || !block.rect.contains(event->position())) continue;
      bar->setValue(bar->value() - sideways);
      event->accept();
      return;
    }
  }
  event->ignore();
}

void ChatMarkdownView::layOut(int width) const {
  if (prepared_.document) prepared_.document->layOut(width);
}

int ChatMarkdownView::heightForWidth(int width) const {
  if (!prepared_.document) return 0;
  layOut(width);
  return int(std::ceil(prepared_.document->size().height()));
}

QSize ChatMarkdownView::sizeHint() const {
  const int width = qMax(this->width(), 200);
  return {width, heightForWidth(width)};
}

void ChatMarkdownView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The size hint is measured at the current width, and layouts keep the hint they read: a new
  // width makes them read it again, or a text first sized narrow keeps its wrapped height.
  if (event->size().width() != event->oldSize().width()) {
    updateGeometry();
    update();
  }
  placeCodeScrollBars();
  placeCellImages();
}

void ChatMarkdownView::paintEvent(QPaintEvent* event) {
  if (!prepared_.document) return;
  layOut(width());
  QPainter painter(this);
  painter.setClipRect(event->rect());
  prepared_.document->paint(painter, event->rect(), state_);
}

QString ChatMarkdownView::anchorAt(const QPointF& point) const {
  if (!prepared_.document) return {};
  layOut(width());
  return prepared_.document->anchorAt(point);
}

bool ChatMarkdownView::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  // Only a code block's copy label has a tooltip; the other links' targets need none.
  if (MarkdownLinkPolicy::actionFor(QUrl(anchorAt(help->pos()))) == MarkdownLinkAction::copyCode) {
    QToolTip::showText(help->globalPos(), QStringLiteral("复制这段代码"), this);
  } else {
    QToolTip::hideText();
    event->ignore();
  }
  return true;
}

void ChatMarkdownView::mouseMoveEvent(QMouseEvent* event) {
  if (selecting_ && (event->buttons() & Qt::LeftButton) && prepared_.document) {
    state_.selectionEnd = prepared_.document->positionAt(event->position(), state_);
    update();
  }
  setCursor(anchorAt(event->position()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
  QWidget::mouseMoveEvent(event);
}

void ChatMarkdownView::mousePressEvent(QMouseEvent* event) {
  pressedAnchor_.clear();
  if (event->button() == Qt::LeftButton && prepared_.document) {
    pressedAnchor_ = anchorAt(event->position());
    state_.selectionStart = state_.selectionEnd =
        prepared_.document->positionAt(event->position(), state_);
    selecting_ = true;
    update();
  }
  QWidget::mousePressEvent(event);
}

void ChatMarkdownView::mouseReleaseEvent(QMouseEvent* event) {
  const QString anchor = anchorAt(event->position());
  // A click opens a link; a drag that selected text does not.
  if (event->button() == Qt::LeftButton && !anchor.isEmpty() && anchor == pressedAnchor_ &&
      state_.selectionStart == state_.selectionEnd)
    activateLink(anchor);
  selecting_ = false;
  pressedAnchor_.clear();
  QWidget::mouseReleaseEvent(event);
}

void ChatMarkdownView::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    if (const QString text = selectedText(); !text.isEmpty())
      QGuiApplication::clipboard()->setText(text);
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    return;
  }
  QWidget::keyPressEvent(event);
}

QString ChatMarkdownView::selectedText() const {
  if (!prepared_.document) return {};
  return prepared_.document->textBetween(state_.selectionStart, state_.selectionEnd);
}

QString ChatMarkdownView::plainText() const {
  if (!prepared_.document || prepared_.document->paragraphs.empty()) return {};
  return prepared_.document->textBetween({0, 0}, prepared_.document->end());
}

void ChatMarkdownView::selectAll() {
  if (!prepared_.document) return;
  state_.selectionStart = {};
  for (int i = 0; i < int(prepared_.document->paragraphs.size()); ++i)
    if (prepared_.document->paragraphs[size_t(i)].selectable) {
      state_.selectionStart = {i, 0};
      break;
    }
  state_.selectionEnd = prepared_.document->end();
  update();
}

MarkdownLinkAction ChatMarkdownView::activateLink(const QString& href) {
  const QUrl url(href);
  const MarkdownLinkAction action = MarkdownLinkPolicy::actionFor(url);
  switch (action) {
    case MarkdownLinkAction::openExternally:
      if (openExternalURL) openExternalURL(url);
      break;
    case MarkdownLinkAction::route:
      Q_EMIT routeRequested(url);
      break;
    case MarkdownLinkAction::copyCode: {
      bool ok = false;
      const int index = url.path().toInt(&ok);
      const QStringList codeBlocks =
          prepared_.document ? prepared_.document->codeBlocks : QStringList();
      if (!ok || index < 0 || index >= codeBlocks.size()) return MarkdownLinkAction::refuse;
      QGuiApplication::clipboard()->setText(codeBlocks.at(index));
      // Each copy schedules its own reset and none is cancelled, so a second click within the
      // time ends the feedback at the first click's time.
      if (!state_.copiedCode.contains(index)) state_.copiedCode.append(index);
      QTimer::singleShot(copiedFeedbackMSecs, this, [this, index] {
        state_.copiedCode.removeAll(index);
        update();
        Q_EMIT copiedFeedbackEnded(index);
      });
      update();
      Q_EMIT codeCopied(index);
      break;
    }
    case MarkdownLinkAction::refuse:
      AppLogger::shared().log(QStringLiteral("Chat"),
                              QStringLiteral("链接未打开：不支持的地址类型 scheme=") + url.scheme(),
                              AppLogger::Level::warn);
      break;
  }
  return action;
}
