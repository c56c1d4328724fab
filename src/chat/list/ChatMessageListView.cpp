#include "chat/list/ChatMessageListView.h"

#include "chat/list/ChatBubbleItems.h"
#include "chat/list/ChatBubbleView.h"
#include "chat/list/ChatScrollState.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/StreamFrameClock.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "ui/AppFont.h"
#include "ui/SemanticColors.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int loadingHeaderHeight = 36;
constexpr qreal loadingSpinnerSize = 16;
constexpr int loadingRowSpacing = 8;
constexpr double highlightOpacity = 0.14;

// Lines a text wraps to at `perLine` characters, counting each paragraph at least once.
int wrappedLines(const QString& text, int perLine) {
  int lines = 0;
  qsizetype run = 0;
  for (const QChar c : text) {
    if (c == u'\n') {
      lines += std::max<qsizetype>(1, (run + perLine - 1) / perLine);
      run = 0;
    } else {
      ++run;
    }
  }
  return lines + int(std::max<qsizetype>(1, (run + perLine - 1) / perLine));
}

void logChat(const QString& message) {
  AppLogger::shared().log(QStringLiteral("Chat"), message);
}

QString points(double value) {
  return QString::number(qint64(value));
}

// The load-older row: the spinner and "加载中..." side by side, centred as one in the row at
// `top` of a viewport `width` wide.
struct LoadingRowGeometry {
  QRect spinner;
  QRect text;
};

LoadingRowGeometry loadingRowGeometry(int width, int top) {
  const int textWidth = QFontMetrics(appFont(15)).horizontalAdvance(QStringLiteral("加载中..."));
  const int side = int(std::ceil(loadingSpinnerSize));
  const int left = (width - (side + loadingRowSpacing + textWidth)) / 2;
  return {QRect(left, top + (loadingHeaderHeight - side) / 2, side, side),
          QRect(left + side + loadingRowSpacing, top, textWidth, loadingHeaderHeight)};
}

}  // namespace

ChatMessageListView::ChatMessageListView(ChatScrollState& state, const ChatRowContext& context,
                                         const ChatRowParts& parts,
                                         StickToBottomKeeper::Clock clock, QWidget* parent)
    : QAbstractScrollArea(parent),
      state_(state),
      context_(context),
      parts_(parts),
      keeper_(std::move(clock)),
      prebuildTimer_(new QTimer(this)),
      highlightFade_(new QVariantAnimation(this)),
      loadingSpinner_(new SpinnerView(loadingSpinnerSize, QColor(), viewport())) {
  loadingSpinner_->hide();
  prebuildTimer_->setSingleShot(true);
  prebuildTimer_->setInterval(0);
  connect(prebuildTimer_, &QTimer::timeout, this, &ChatMessageListView::prebuildAhead);
  // A streaming reply's rows are measured and moved before their insides are laid out, so
  // following the reply shifts the drawn pixels instead of repainting the screen.
  connect(&StreamFrameClock::common(), &StreamFrameClock::settling, this, [this] {
    if (isVisible()) relayout(Follow::keepAnchor);
  });
  setObjectName(QStringLiteral("ChatMessagesScrollView"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  QScrollBar* bar = verticalScrollBar();
  bar->setSingleStep(48);
  // Every scroll the user makes counts as their hand on the list: the wheel, keys, the bar's
  // arrows and page clicks, and a drag of its handle.
  connect(bar, &QScrollBar::actionTriggered, this, [this](int action) {
    if (action != QAbstractSlider::SliderMove) keeper_.noteWheel();
  });
  connect(bar, &QScrollBar::sliderPressed, this, [this] { keeper_.liveScrollStarted(); });
  connect(bar, &QScrollBar::sliderReleased, this, [this] {
    keeper_.liveScrollEnded(scrollGeometry());
    reportAtBottom();
  });

  highlightFade_->setDuration(300);
  highlightFade_->setEasingCurve(QEasingCurve::OutCubic);
  connect(highlightFade_, &QVariantAnimation::valueChanged, viewport(),
          qOverload<>(&QWidget::update));
  connect(&state_, &ChatScrollState::highlightedMessageIdChanged, this, [this] {
    const double now = highlightFade_->currentValue().toDouble();
    highlightFade_->stop();
    if (const auto id = state_.highlightedMessageId()) {
      highlightedId_ = *id;
      highlightFade_->setStartValue(0.0);
      highlightFade_->setEndValue(1.0);
    } else {
      highlightFade_->setStartValue(now);
      highlightFade_->setEndValue(0.0);
    }
    highlightFade_->start();
  });
  connect(&context_.theme, &ThemeManager::themeChanged, viewport(), qOverload<>(&QWidget::update));

  state_.scrollToNewest = guarded(this, [this] { scrollToNewest(); });
  state_.scrollToMessage = guarded(this, [this](const QString& id) { scrollToMessage(id); });
  state_.suspendFollow = guarded(this, [this] { suspendFollow(); });
}

ChatMessageListView::~ChatMessageListView() = default;

int ChatMessageListView::availableWidth() const {
  return std::max(0, viewport()->width() - 2 * sideMargin);
}

int ChatMessageListView::scrollOffset() const {
  return verticalScrollBar()->value();
}

int ChatMessageListView::maxScrollOffset() const {
  return std::max(0, layout_.contentHeight() - viewport()->height());
}

bool ChatMessageListView::isAtBottom() const {
  return StickToBottomKeeper::atBottom(scrollGeometry());
}

StickToBottomKeeper::Geometry ChatMessageListView::scrollGeometry() const {
  return {double(scrollOffset()), double(viewport()->height()), double(layout_.contentHeight())};
}

int ChatMessageListView::headerHeight() const {
  if (content_.isLoadingMore) return loadingHeaderHeight;
  return content_.hasMoreMessages ? 1 : 0;
}

int ChatMessageListView::estimateHeight(const ChatMessage& message, int width) const {
  // A guess from the text's length that only has to be near: rows are measured before they
  // are shown, and the rows on screen stay still when a guess above them is corrected.
  constexpr int lineHeight = 26;
  constexpr int glyph = 12;
  const int footer = 28;
  const int attachments = message.images.isEmpty() ? 0 : 24 * int(message.images.size());
  if (message.role == ChatMessage::Role::user) {
    const int textWidth = std::max(60, int(width * 0.72) - 32);
    return std::max(54, wrappedLines(message.text, textWidth / glyph) * lineHeight + 24) + footer +
           attachments;
  }
  const int textWidth = std::max(60, width - 30 - 8 - 40 - 8);
  const int perLine = std::max(1, textWidth / glyph);
  if (message.contentBlocks.isEmpty())
    return wrappedLines(message.text, perLine) * lineHeight + 12 + footer + attachments;
  int height = 0;
  bool inRun = false;
  for (const ContentBlock& block : message.contentBlocks) {
    switch (block.type) {
      case ContentBlockType::text:
        height += wrappedLines(block.text, perLine) * lineHeight + 18;
        inRun = false;
        break;
      case ContentBlockType::thinking:
      case ContentBlockType::tool:
        if (!inRun) height += 40;
        inRun = true;
        break;
      default:
        height += 140;
        inRun = false;
        break;
    }
  }
  return std::max(40, height) + footer + attachments;
}

ChatRowInputs ChatMessageListView::inputsFor(qsizetype row) const {
  const ChatMessage& message = rows_[size_t(row)].message;
  return {.message = message,
          .isLastAssistant = latestAssistantId_ == message.id,
          .activeAgentId = content_.activeAgentId,
          .sessionId = content_.sessionId,
          .availableWidth = availableWidth()};
}

void ChatMessageListView::setContent(const Content& content) {
  const bool sessionChanged = keeper_.setSessionKey(content.sessionId);
  const qsizetype oldCount = qsizetype(rows_.size());
  if (sessionChanged) {
    for (ChatBubbleView* view : std::as_const(views_)) view->deleteLater();
    views_.clear();
    recent_.clear();
    anchorId_.reset();
    rows_.clear();
    index_.clear();
    loadRequested_ = false;
  }
  if (content.isLoadingMore != content_.isLoadingMore || content.messages.size() != oldCount)
    loadRequested_ = false;

  const int width = availableWidth();
  const QList<ChatMessage>& messages = content.messages;
  bool sameIds = qsizetype(rows_.size()) == messages.size();
  for (qsizetype i = 0; sameIds && i < messages.size(); ++i)
    sameIds = rows_[size_t(i)].message.id == messages[i].id;
  if (sameIds) {
    // The common case while a reply streams: the same rows, some messages changed.
    for (qsizetype i = 0; i < messages.size(); ++i) rows_[size_t(i)].message = messages[i];
  } else {
    std::vector<Row> rows;
    rows.reserve(size_t(messages.size()));
    QHash<QString, qsizetype> index;
    index.reserve(messages.size());
    std::vector<int> heights;
    heights.reserve(size_t(messages.size()));
    for (const ChatMessage& message : messages) {
      const auto known = index_.constFind(message.id);
      Row row = known != index_.constEnd()
                    ? rows_[size_t(*known)]
                    : Row{.message = message, .height = estimateHeight(message, width)};
      row.message = message;
      heights.push_back(row.height);
      index.insert(message.id, qsizetype(rows.size()));
      rows.push_back(std::move(row));
    }
    rows_ = std::move(rows);
    index_ = std::move(index);
    layout_.setHeights(std::move(heights), headerHeight());
    // Rows of messages that went away lose their widgets.
    for (auto it = views_.begin(); it != views_.end();) {
      if (index_.contains(it.key())) {
        ++it;
      } else {
        recent_.removeOne(it.key());
        it.value()->deleteLater();
        it = views_.erase(it);
      }
    }
  }
  const auto previousAssistant = latestAssistantId_;
  content_ = content;
  latestAssistantId_ = ChatBubbleItems::latestAssistantMessageId(messages);

  // A new newest message: the user's own always brings the list down; a reply does while the
  // list is at its bottom. Older pages (the newest message unchanged) never move it.
  Follow follow = Follow::keepAnchor;
  const std::optional<QString> tail =
      messages.isEmpty() ? std::nullopt : std::optional(messages.constLast().id);
  if (sessionChanged) {
    lastTailId_ = tail;
    lastUserId_ = ChatBubbleItems::latestUserMessageId(messages);
    follow = Follow::pin;
  } else if (messages.size() > oldCount) {
    const bool tailChanged = tail != lastTailId_;
    lastTailId_ = tail;
    if (tailChanged) {
      const auto latestUser = ChatBubbleItems::latestUserMessageId(messages);
      const bool userChanged = latestUser != lastUserId_;
      lastUserId_ = latestUser;
      if (userChanged || state_.atBottom()) {
        keeper_.scrollToNewest();
        follow = Follow::pin;
      }
    }
  }
  if (previousAssistant != latestAssistantId_) {
    // The old last reply loses its last-assistant flag on screen too.
    if (previousAssistant && views_.contains(*previousAssistant))
      if (const auto at = index_.constFind(*previousAssistant); at != index_.constEnd())
        views_.value(*previousAssistant)->setInputs(inputsFor(*at));
  }
  relayout(follow);
}

bool ChatMessageListView::measureRow(qsizetype r, ChatBubbleView& view, int width) {
  Row& row = rows_[size_t(r)];
  const int height = view.heightForWidth(width);
  row.measured = true;
  row.measuredWidth = width;
  if (height == row.height) return false;
  row.height = height;
  layout_.setHeight(r, height);
  return true;
}

ChatBubbleView* ChatMessageListView::ensureView(qsizetype row) {
  const QString& id = rows_[size_t(row)].message.id;
  ChatBubbleView* view = views_.value(id);
  if (view) {
    view->setInputs(inputsFor(row));
  } else {
    view = new ChatBubbleView(inputsFor(row), context_, parts_, viewport());
    view->installEventFilter(this);
    views_.insert(id, view);
    view->resize(availableWidth(), rows_[size_t(row)].height);
    // Shown at once, so its layout counts every piece when it is measured.
    view->show();
  }
  recent_.removeOne(id);
  recent_.append(id);
  return view;
}

void ChatMessageListView::captureAnchor() {
  anchorId_.reset();
  if (rows_.empty()) return;
  const qsizetype row = layout_.rowAt(lastY_);
  if (row >= layout_.count()) return;
  anchorId_ = rows_[size_t(row)].message.id;
  anchorDelta_ = lastY_ - layout_.top(row);
}

void ChatMessageListView::relayout(Follow follow) {
  if (applying_) return;
  if (inRelayout_) {
    scheduleRelayout();
    return;
  }
  inRelayout_ = true;
  const auto done = qScopeGuard([this] { inRelayout_ = false; });
  const int width = availableWidth();
  const int visH = viewport()->height();
  if (width != laidOutWidth_) {
    laidOutWidth_ = width;
    // A new width: guesses are made again; measured rows are measured again when shown.
    std::vector<int> heights;
    heights.reserve(rows_.size());
    for (Row& row : rows_) {
      if (!views_.contains(row.message.id) && row.measuredWidth != width) {
        row.height = estimateHeight(row.message, width);
        row.measured = false;
      }
      heights.push_back(row.height);
    }
    layout_.setHeights(std::move(heights), headerHeight());
  }
  layout_.setHeader(headerHeight());

  const bool handsOff = !keeper_.isLiveScrolling() && !keeper_.recentWheel();
  const bool wasAtBottom =
      StickToBottomKeeper::atBottom({double(lastY_), double(lastVisH_), double(lastDocH_)});
  bool pin = follow == Follow::pin ||
             (follow != Follow::jump && keeper_.stuck() && handsOff && wasAtBottom);
  int y = 0;
  for (int pass = 0; pass < 6; ++pass) {
    const int docH = layout_.contentHeight();
    const int maxY = std::max(0, docH - visH);
    if (!pin && follow != Follow::jump &&
        keeper_.shouldFollowGrowth(lastDocH_, {double(lastY_), double(visH), double(docH)}))
      pin = true;
    if (pin) {
      y = maxY;
    } else if (const auto at = anchorId_ ? index_.constFind(*anchorId_) : index_.constEnd();
               at != index_.constEnd()) {
      y = layout_.top(*at) + anchorDelta_;
    } else {
      y = lastY_;
    }
    y = std::clamp(y, 0, maxY);
    bool changed = false;
    for (qsizetype r = layout_.rowAt(std::max(0, y - overscan));
         r < layout_.count() && layout_.top(r) < y + visH + overscan; ++r) {
      if (measureRow(r, *ensureView(r), width)) changed = true;
    }
    if (!changed) break;
  }

  const int docH = layout_.contentHeight();
  // Over an opaque backdrop the viewport paints it itself and so is opaque, which lets a move
  // of the rows shift the pixels already drawn: the rows on screen all move by the same step
  // when the offset changes, and only the uncovered strip and the changed rows are painted.
  const bool opaque = backdrop().isOpaque();
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
  const bool shifted = opaque && y != lastY_ && visH == lastVisH_ && width == shiftedWidth_ &&
                       std::abs(y - lastY_) < visH;
  if (shifted) viewport()->scroll(0, lastY_ - y);
  shiftedWidth_ = width;
  applyOffset(y);
  QSet<QString> keep;
  for (qsizetype r = layout_.rowAt(std::max(0, y - overscan));
       r < layout_.count() && layout_.top(r) < y + visH + overscan; ++r) {
    const QString& id = rows_[size_t(r)].message.id;
    ChatBubbleView* view = views_.value(id);
    if (!view) view = ensureView(r);
    view->setGeometry(sideMargin, layout_.top(r) - y, width, layout_.height(r));
    if (view->isHidden()) view->show();
    keep.insert(id);
  }
  evictViews(keep);
  placeLoadingRow(y);
  // The list's own painting (the highlight, the loading row) moves only with the content, and
  // the highlight's height with its row's; rows repaint themselves and shifted pixels moved
  // with them, so an unmoved list paints nothing here.
  const bool highlighted =
      !highlightedId_.isEmpty() && highlightFade_->currentValue().toDouble() > 0;
  const bool moved = (y != lastY_ && !shifted) || (docH != lastDocH_ && highlighted) ||
                     visH != lastVisH_ || layout_.header() != paintedHeader_;
  lastY_ = y;
  lastDocH_ = docH;
  lastVisH_ = visH;
  paintedHeader_ = layout_.header();
  if (follow != Follow::jump || !anchorId_) captureAnchor();
  reportAtBottom();
  maybeLoadOlder();
  if (moved) viewport()->update();
}

void ChatMessageListView::placeLoadingRow(int y) {
  if (!content_.isLoadingMore) {
    loadingSpinner_->hide();
    return;
  }
  loadingSpinner_->setColor(SemanticColors::forDarkMode(context_.theme.isDarkMode()).textSecondary);
  loadingSpinner_->setGeometry(
      loadingRowGeometry(viewport()->width(), ChatListLayout::topPadding - y).spinner);
  loadingSpinner_->show();
}

void ChatMessageListView::applyOffset(int y) {
  applying_ = true;
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(viewport()->height());
  bar->setRange(0, maxScrollOffset());
  bar->setValue(y);
  applying_ = false;
}

void ChatMessageListView::evictViews(const QSet<QString>& keep) {
  for (auto it = views_.begin(); it != views_.end(); ++it)
    if (!keep.contains(it.key()) && !it.value()->isHidden()) it.value()->hide();
  qsizetype excess = views_.size() - keep.size() - cachedRows;
  for (qsizetype i = 0; excess > 0 && i < recent_.size();) {
    const QString id = recent_[i];
    if (keep.contains(id)) {
      ++i;
      continue;
    }
    recent_.removeAt(i);
    if (ChatBubbleView* view = views_.take(id)) {
      view->removeEventFilter(this);
      view->deleteLater();
    }
    --excess;
  }
}

void ChatMessageListView::reportAtBottom() {
  state_.setAtBottom(isAtBottom());
}

void ChatMessageListView::maybeLoadOlder() {
  if (loadRequested_ || !content_.hasMoreMessages || content_.isLoadingMore ||
      content_.isLoadingMessages || content_.messages.isEmpty())
    return;
  // The load-older row sits above the first message; it is in view once the top is.
  if (lastY_ > ChatListLayout::topPadding + headerHeight()) return;
  loadRequested_ = true;
  QTimer::singleShot(0, this, [this] {
    if (loadOlder) loadOlder();
  });
}

void ChatMessageListView::scheduleRelayout() {
  if (relayoutPending_) return;
  relayoutPending_ = true;
  QTimer::singleShot(0, this, [this] {
    relayoutPending_ = false;
    relayout(Follow::keepAnchor);
  });
}

void ChatMessageListView::settle() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  relayoutPending_ = false;
  relayout(Follow::keepAnchor);
}

void ChatMessageListView::userScrolled() {
  prebuildDirection_ = scrollOffset() < lastY_ ? -1 : 1;
  prebuildTimer_->start();
  lastY_ = scrollOffset();
  captureAnchor();
  const StickToBottomKeeper::Geometry g = scrollGeometry();
  if (keeper_.isLiveScrolling() || keeper_.recentWheel()) {
    if (keeper_.liveScrollStep(g))
      logChat(QStringLiteral("贴底跟随") +
              (keeper_.stuck() ? QStringLiteral("恢复") : QStringLiteral("暂停")) +
              QStringLiteral(" y=") + points(g.y) + QStringLiteral(" h=") + points(g.docH) +
              QStringLiteral(" vis=") + points(g.visH));
  } else if (keeper_.boundsChanged(g)) {
    logChat(QStringLiteral("贴底跟随恢复(已到底) y=") + points(g.y) + QStringLiteral(" h=") +
            points(g.docH));
  }
  relayout(Follow::keepAnchor);
}

void ChatMessageListView::prebuildAhead() {
  // The rows just beyond those built, toward where the user scrolls, so that a frame of the
  // scroll rarely has to build one itself.
  if (rows_.empty() || prebuildDirection_ == 0) return;
  QElapsedTimer budget;
  budget.start();
  const int width = availableWidth();
  const int visH = viewport()->height();
  qsizetype r = prebuildDirection_ < 0 ? layout_.rowAt(std::max(0, lastY_ - overscan)) - 1
                                       : layout_.rowAt(lastY_ + visH + overscan);
  bool changed = false;
  for (int built = 0; r >= 0 && r < layout_.count() && built < prebuildRows &&
                      budget.elapsed() < prebuildBudgetMSecs;
       r += prebuildDirection_) {
    Row& row = rows_[size_t(r)];
    if (views_.contains(row.message.id) && row.measured && row.measuredWidth == width) continue;
    ChatBubbleView* view = ensureView(r);
    view->hide();
    ++built;
    if (measureRow(r, *view, width)) changed = true;
  }
  if (changed) relayout(Follow::keepAnchor);
}

void ChatMessageListView::scrollToNewest() {
  keeper_.scrollToNewest();
  relayout(Follow::pin);
  logChat(QStringLiteral("回到最新（按钮）y→") + points(scrollOffset()) + QStringLiteral(" h=") +
          points(contentHeight()));
}

void ChatMessageListView::scrollToMessage(const QString& messageId) {
  QTimer::singleShot(0, this, [this, messageId] {
    const auto at = index_.constFind(messageId);
    if (at == index_.constEnd()) return;
    anchorId_ = messageId;
    anchorDelta_ = layout_.height(*at) / 2 - viewport()->height() / 2;
    relayout(Follow::jump);
    // Measuring may have corrected the row's height; centre it on what it measures now.
    anchorDelta_ = layout_.height(*at) / 2 - viewport()->height() / 2;
    relayout(Follow::jump);
    captureAnchor();
  });
}

void ChatMessageListView::suspendFollow() {
  if (keeper_.suspendFollow()) logChat(QStringLiteral("贴底跟随暂停(定位轨跳转)"));
}

std::optional<std::pair<int, int>> ChatMessageListView::rowExtent(const QString& id) const {
  const auto at = index_.constFind(id);
  if (at == index_.constEnd()) return std::nullopt;
  return std::pair(layout_.top(*at), layout_.height(*at));
}

bool ChatMessageListView::isRowMeasured(const QString& id) const {
  const auto at = index_.constFind(id);
  return at != index_.constEnd() && rows_[size_t(*at)].measured;
}

ChatBubbleView* ChatMessageListView::rowView(const QString& id) const {
  return views_.value(id);
}

QStringList ChatMessageListView::visibleRowIds() const {
  QStringList ids;
  const int y = scrollOffset();
  const int visH = viewport()->height();
  for (qsizetype r = layout_.rowAt(y); r < layout_.count() && layout_.top(r) < y + visH; ++r)
    ids.append(rows_[size_t(r)].message.id);
  return ids;
}

void ChatMessageListView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout(Follow::keepAnchor);
}

void ChatMessageListView::scrollContentsBy(int, int) {
  if (applying_) return;
  userScrolled();
}

void ChatMessageListView::wheelEvent(QWheelEvent* event) {
  keeper_.noteWheel();
  QAbstractScrollArea::wheelEvent(event);
}

void ChatMessageListView::keyPressEvent(QKeyEvent* event) {
  keeper_.noteWheel();
  QAbstractScrollArea::keyPressEvent(event);
}

QBrush ChatMessageListView::backdrop() const {
  // What shows through the list: the nearest of its widgets that fills its background.
  for (const QWidget* w = this; w; w = w->parentWidget())
    if (w->autoFillBackground() || w->isWindow()) return w->palette().brush(w->backgroundRole());
  return palette().brush(QPalette::Window);
}

void ChatMessageListView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  if (viewport()->testAttribute(Qt::WA_OpaquePaintEvent))
    painter.fillRect(event->rect(), backdrop());
  painter.setRenderHint(QPainter::Antialiasing);
  const int y = scrollOffset();
  if (content_.isLoadingMore) {
    painter.setFont(appFont(15));
    painter.setPen(SemanticColors::forDarkMode(context_.theme.isDarkMode()).textSecondary);
    painter.drawText(
        loadingRowGeometry(viewport()->width(), ChatListLayout::topPadding - y).text,
        Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("加载中..."));
  }
  const double fade = highlightFade_->currentValue().toDouble();
  if (fade > 0 && !highlightedId_.isEmpty()) {
    if (const auto extent = rowExtent(highlightedId_)) {
      QColor fill = context_.theme.currentTheme().primary;
      fill.setAlphaF(highlightOpacity * fade);
      QPainterPath path;
      path.addRoundedRect(
          QRectF(sideMargin - 4, extent->first - y, availableWidth() + 8, extent->second), 10, 10);
      painter.fillPath(path, fill);
    }
  }
}

bool ChatMessageListView::eventFilter(QObject* watched, QEvent* event) {
  // A row changed its size (a streamed chunk, a revealed line, an opened track): the list
  // follows in the same pass, so the change and the list's move land in one frame.
  if (event->type() == QEvent::LayoutRequest && qobject_cast<ChatBubbleView*>(watched))
    relayout(Follow::keepAnchor);
  return QAbstractScrollArea::eventFilter(watched, event);
}
