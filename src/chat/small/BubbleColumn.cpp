#include "chat/small/BubbleColumn.h"

#include "ui/KitSurface.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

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

void BubbleColumn::scrollToBottom() {
  bottomAsked_ = true;
  keeper_.scrollToNewest();
  setValue(scroll_->verticalScrollBar()->maximum());
}

bool BubbleColumn::followsBottom() const {
  return follow_ == Follow::always ? bottomAsked_ : keeper_.stuck();
}

void BubbleColumn::noteUser() {
  bottomAsked_ = false;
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
    if (bottomAsked_) setValue(maximum);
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
