#include "chat/small/BubbleColumn.h"

#include "ui/KitSurface.h"
#include "ui/ReduceMotionAnimation.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

BubbleColumn::BubbleColumn(QWidget* parent, int margin, int spacing, Follow follow)
    : QObject(parent), follow_(follow) {
  const KitScrollColumn column = makeScrollColumn(parent, margin, spacing);
  scroll_ = column.scroll;
  rows_ = column.rows;
  connectBar();
}

BubbleColumn::BubbleColumn(QScrollArea* scroll, QVBoxLayout* rows, Follow follow)
    : QObject(scroll), scroll_(scroll), rows_(rows), follow_(follow) {
  connectBar();
}

void BubbleColumn::connectBar() {
  QScrollBar* bar = scroll_->verticalScrollBar();
  // Every scroll the user makes counts as their hand on the column: the wheel, keys, the bar's
  // arrows and page clicks, and a drag of its handle.
  connect(bar, &QScrollBar::actionTriggered, this, [this](int action) {
    if (action != QAbstractSlider::SliderMove) noteUser();
  });
  connect(bar, &QScrollBar::sliderPressed, this, [this] {
    bottomAsked_ = false;
    keeper_.liveScrollStarted();
  });
  connect(bar, &QScrollBar::sliderReleased, this, [this] { keeper_.liveScrollEnded(geometry()); });
  connect(bar, &QScrollBar::rangeChanged, this,
          [this](int, int maximum) { rangeChanged(maximum); });
  connect(bar, &QScrollBar::valueChanged, this, [this] { moved(); });
  scroll_->viewport()->installEventFilter(this);
  scroll_->installEventFilter(this);
}

void BubbleColumn::appendRow(QWidget* row) {
  rows_->insertWidget(rows_->count() - 1, row);
}

void BubbleColumn::scrollToBottom(std::chrono::milliseconds glide) {
  bottomAsked_ = true;
  keeper_.scrollToNewest();
  QScrollBar* bar = scroll_->verticalScrollBar();
  if (glide.count() <= 0 || bar->value() == bar->maximum()) {
    if (glide_) glide_->stop();
    setValue(bar->maximum());
    return;
  }
  if (!glide_) {
    glide_ = new QVariantAnimation(this);
    glide_->setEasingCurve(QEasingCurve::OutCubic);
    connect(glide_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setValue(value.toInt()); });
  }
  glide_->stop();
  glide_->setDuration(int(glide.count()));
  glide_->setStartValue(bar->value());
  glide_->setEndValue(bar->maximum());
  ReduceMotionAnimation::start(glide_);
}

bool BubbleColumn::followsBottom() const {
  return follow_ == Follow::always ? bottomAsked_ : keeper_.stuck();
}

void BubbleColumn::noteUser() {
  bottomAsked_ = false;
  if (glide_) glide_->stop();
  keeper_.noteWheel();
}

bool BubbleColumn::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel || event->type() == QEvent::KeyPress) noteUser();
  return QObject::eventFilter(watched, event);
}

StickToBottomKeeper::Geometry BubbleColumn::geometry() const {
  const QScrollBar* bar = scroll_->verticalScrollBar();
  const double visible = scroll_->viewport()->height();
  return {double(bar->value()), visible, double(bar->maximum()) + visible};
}

void BubbleColumn::rangeChanged(int maximum) {
  const StickToBottomKeeper::Geometry now = geometry();
  const double oldHeight = double(lastMaximum_) + now.visH;
  lastMaximum_ = maximum;
  if (follow_ == Follow::always) {
    // A glide under way heads for the new bottom instead of jumping there.
    if (glide_ && glide_->state() == QAbstractAnimation::Running)
      glide_->setEndValue(maximum);
    else if (bottomAsked_)
      setValue(maximum);
    return;
  }
  // The offset before the growth: the bar keeps its value while the range grows.
  if (keeper_.shouldFollowGrowth(oldHeight, now)) setValue(maximum);
}

void BubbleColumn::moved() {
  if (applying_) return;
  const StickToBottomKeeper::Geometry g = geometry();
  if (keeper_.isLiveScrolling() || keeper_.recentWheel())
    keeper_.liveScrollStep(g);
  else
    keeper_.boundsChanged(g);
}

void BubbleColumn::setValue(int value) {
  applying_ = true;
  scroll_->verticalScrollBar()->setValue(value);
  applying_ = false;
}
