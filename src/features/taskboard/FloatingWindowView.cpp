#include "features/taskboard/FloatingWindowView.h"

#include "features/taskboard/FloatingBallView.h"
#include "features/taskboard/PelkoAnimationService.h"
#include "state/AppState.h"
#include "state/BubbleColor.h"

#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace {

QStringList localFiles(const QMimeData* data) {
  QStringList paths;
  if (!data) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

// Further than this between press and release, the press moved the window and is no click.
constexpr int kClickSlop = 4;

}  // namespace

QRect FloatingWindowView::resizedFrame(const QRect& current, bool expanded, BubbleSide side) {
  const int width = expanded ? totalWidth : windowSize;
  const int x = side == BubbleSide::right ? current.x() : current.x() + current.width() - width;
  return {x, current.y(), width, windowSize};
}

FloatingWindowView::FloatingWindowView(AppState& state, PelkoAnimationService& swim,
                                       GIFCyclerService& cycler,
                                       FloatingBallView::MenuCommands menu, QWidget* parent)
    : QWidget(parent),
      state_(state),
      swim_(swim),
      ball_(new FloatingBallView(state, cycler, std::move(menu), this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAcceptDrops(true);
  setFixedHeight(windowSize);
  connect(&state_, &AppState::showBubbleChanged, this,
          [this] { handleShowBubbleChange(state_.showBubble()); });
  for (auto signal : {&AppState::bubbleMessageChanged, &AppState::bubbleColorChanged})
    connect(&state_, signal, this, &FloatingWindowView::refreshBubble);
  connect(&swim_, &PelkoAnimationService::bubbleSideChanged, this, &FloatingWindowView::relayout);
  connect(&swim_, &PelkoAnimationService::isFlippedChanged, this,
          [this] { ball_->setMirrored(swim_.isFlipped()); });
  connect(ball_, &FloatingBallView::menuClosed, this, [this] {
    swim_.resume(PauseReason::userDragging);
    if (QWidget* top = window(); top && top->isVisible()) top->raise();
  });
  relayout();
}

void FloatingWindowView::refreshBubble() {
  const bool wanted = state_.showBubble() && state_.bubbleMessage().has_value();
  if (!wanted) {
    delete bubble_;
    bubble_ = nullptr;
  } else if (!bubble_) {
    bubble_ = new BubbleTooltipView(*state_.bubbleMessage(), state_.bubbleColor(),
                                    swim_.bubbleSide(), this);
    bubble_->setOpaque(shaped_);
    bubble_->show();
  } else {
    bubble_->setMessage(*state_.bubbleMessage());
    bubble_->setColor(state_.bubbleColor());
  }
  relayout();
}

void FloatingWindowView::relayout() {
  const BubbleSide side = swim_.bubbleSide();
  const int ballX = expanded_ && side == BubbleSide::left ? bubbleWidth : 0;
  ball_->move(ballX, 0);
  if (bubble_) {
    bubble_->setSide(side);
    bubble_->setGeometry(side == BubbleSide::right ? windowSize : 0, 0, bubbleWidth, windowSize);
  }
  setFixedWidth(expanded_ ? totalWidth : windowSize);
  if (shaped_ && window()) window()->setMask(shape());
}

QRegion FloatingWindowView::shape() const {
  QRegion region(ball_->geometry(), QRegion::Ellipse);
  if (bubble_) region += bubble_->outline().translated(bubble_->pos());
  return region;
}

void FloatingWindowView::setShaped(bool shaped) {
  shaped_ = shaped;
  if (bubble_) bubble_->setOpaque(shaped);
  if (!window()) return;
  if (shaped)
    window()->setMask(shape());
  else
    window()->clearMask();
}

void FloatingWindowView::resizeFloatingWindow(bool expanded) {
  expanded_ = expanded;
  relayout();
  QWidget* top = window();
  if (!top || top == this) return;
  top->setGeometry(resizedFrame(top->geometry(), expanded, swim_.bubbleSide()));
  if (!top->isVisible() && switchedOn && switchedOn()) top->show();
}

void FloatingWindowView::handleShowBubbleChange(bool shown) {
  if (shown) {
    swim_.pause(PauseReason::bubbleVisible);
    resizeFloatingWindow(true);
    refreshBubble();
  } else {
    refreshBubble();
    resizeFloatingWindow(false);
    swim_.resume(PauseReason::bubbleVisible);
  }
}

void FloatingWindowView::handleBubbleTap() {
  if (state_.isAuthenticated())
    state_.setShowBubble(false);
  else
    state_.startFeishuOAuth();
}

void FloatingWindowView::click(const QPoint& position, int hour) {
  if (bubble_ && bubble_->geometry().contains(position))
    handleBubbleTap();
  else if (ball_->geometry().contains(position))
    ball_->handleTap(hour);
}

void FloatingWindowView::mousePressEvent(QMouseEvent* event) {
  swim_.pause(PauseReason::userDragging);
  if (event->button() != Qt::LeftButton) return;
  pressGlobal_ = event->globalPosition().toPoint();
  pressOffset_ = pressGlobal_ - window()->pos();
}

void FloatingWindowView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressOffset_ || !(event->buttons() & Qt::LeftButton)) return;
  window()->move(event->globalPosition().toPoint() - *pressOffset_);
}

void FloatingWindowView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool wasPressed = pressOffset_.has_value();
  pressOffset_.reset();
  swim_.endDrag();
  swim_.resume(PauseReason::userDragging);
  if (wasPressed &&
      (event->globalPosition().toPoint() - pressGlobal_).manhattanLength() <= kClickSlop)
    click(event->position().toPoint(), QDateTime::currentDateTime().time().hour());
}

void FloatingWindowView::dragEnterEvent(QDragEnterEvent* event) {
  if (localFiles(event->mimeData()).isEmpty()) return;
  swim_.pause(PauseReason::userDragging);
  state_.showMascotBubble(dropHint, BubbleColor::info, 2);
  event->acceptProposedAction();
}

void FloatingWindowView::dragLeaveEvent(QDragLeaveEvent*) {
  swim_.resume(PauseReason::userDragging);
}

void FloatingWindowView::dropEvent(QDropEvent* event) {
  const QStringList paths = localFiles(event->mimeData());
  if (!paths.isEmpty()) {
    event->acceptProposedAction();
    if (filesDropped) filesDropped(paths);
  }
  swim_.resume(PauseReason::userDragging);
}
