#include "chat/ui/StreamFrameClock.h"

#include "core/MainThreadCheck.h"
#include "ui/FrameClock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <utility>

StreamFrameClock& StreamFrameClock::common() {
  VELTO_EXPECT_MAIN_THREAD();
  static QPointer<StreamFrameClock> clock;
  if (!clock) clock = new StreamFrameClock(QCoreApplication::instance());
  return *clock;
}

StreamFrameClock::StreamFrameClock(QObject* parent) : QObject(parent) {}

void StreamFrameClock::frame() {
  Q_EMIT tick(++count_);
  runPending();
  Q_EMIT settling();
  // What the tick changed in size travels up as layout requests, one parent per pass of the
  // event loop, and the message list moves its rows on the last one. Settled here, before
  // the frame is drawn, the tick is one frame instead of one per step up.
  for (int pass = 0; pass < layoutPasses; ++pass)
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void StreamFrameClock::join(QObject* member) {
  if (!member || members_.contains(member)) return;
  members_.insert(member);
  connect(member, &QObject::destroyed, this, [this, member] { leave(member); });
  if (members_.size() > 1) return;
  // The app's frame clock drives the ticks, so they fall into the frames its other
  // animations (the spinners) draw.
  FrameClock& frames = FrameClock::common();
  connect(&frames, &FrameClock::frame, this, &StreamFrameClock::frame, Qt::UniqueConnection);
  frames.join(this);
}

void StreamFrameClock::leave(QObject* member) {
  if (!members_.remove(member)) return;
  disconnect(member, &QObject::destroyed, this, nullptr);
  if (!members_.isEmpty()) return;
  FrameClock& frames = FrameClock::common();
  disconnect(&frames, &FrameClock::frame, this, &StreamFrameClock::frame);
  frames.leave(this);
  // Steps waiting for a tick that will not come run once the caller is done.
  if (!pending_.isEmpty()) QTimer::singleShot(0, this, &StreamFrameClock::runPending);
}

void StreamFrameClock::atNextTick(QObject* context, std::function<void()> step) {
  if (!isRunning()) return step();
  pending_.append({QPointer(context), std::move(step)});
}

void StreamFrameClock::runPending() {
  const QList<Pending> due = std::exchange(pending_, {});
  for (const Pending& pending : due)
    if (pending.context) pending.step();
}

void StreamFrameClock::sizeChanged(QWidget* view) {
  // A widget's size change clears its parent's layout but not the layouts nested in it, whose
  // cached heights would answer until the layout is next applied.
  const auto clearNested = [](const auto& self, QLayout* layout) -> void {
    layout->invalidate();
    for (int i = 0; i < layout->count(); ++i)
      if (QLayout* nested = layout->itemAt(i)->layout()) self(self, nested);
  };
  for (QWidget* w = view; w && w->parentWidget() && w->parentWidget()->layout();
       w = w->parentWidget()) {
    w->updateGeometry();
    clearNested(clearNested, w->parentWidget()->layout());
  }
}

bool StreamFrameClock::isRunning() const {
  return !members_.isEmpty();
}
